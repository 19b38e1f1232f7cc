import { describe, expect, it } from 'vitest';
import {
  applyBulkDisposition,
  bulkConfirmation,
  bulkEligibility,
  bulkSummary,
  parseSearchReply,
  snippetParts,
  type BulkDisposition,
  type BulkRow,
  type SkipReason,
} from './bulkDecisions';

const row = (id: string, state: string, scanState?: string | null): BulkRow => ({ id, name: `${id}.pdf`, state, scanState });
const pending = (id: string, scanState?: string | null) => row(id, 'internal_pending_review', scanState);

describe('bulk eligibility', () => {
  it.each<[string, BulkRow, BulkDisposition, SkipReason | 'eligible']>([
    ['a clean pending file clears', pending('a', 'clean'), 'cleared', 'eligible'],
    ['a file whose scan was skipped clears', pending('a', 'skipped'), 'cleared', 'eligible'],
    ['a decided file is skipped whatever the choice', row('a', 'cleared', 'clean'), 'withheld', 'not_pending'],
    ['a decided file is skipped before its scan counts', row('a', 'withheld', 'infected'), 'cleared', 'not_pending'],
    ['a pending scan holds back clearing', pending('a', 'pending'), 'cleared', 'scan_pending'],
    ['no scan state at all holds back clearing', pending('a', undefined), 'cleared', 'scan_pending'],
    ['a null scan state holds back clearing', pending('a', null), 'cleared', 'scan_pending'],
    ['an unknown scan state holds back clearing', pending('a', 'queued'), 'cleared', 'scan_pending'],
    ['an infected file is not cleared', pending('a', 'infected'), 'cleared', 'scan_infected'],
    ['an unfinished scan is not cleared', pending('a', 'error'), 'cleared', 'scan_error'],
    ['withholding does not wait for the scan', pending('a', 'pending'), 'withheld', 'eligible'],
    ['black-out does not look at the scan', pending('a', 'infected'), 'needs_redaction', 'eligible'],
  ])('%s', (_, r, disposition, expected) => {
    const { eligible, skipped } = bulkEligibility([r], disposition);
    expect(eligible.length === 1 ? 'eligible' : skipped[0]?.reason).toBe(expected);
  });
});

describe('applying and reporting a bulk decision', () => {
  it('decides eligible rows one at a time, goes on past a failure and reports every part', async () => {
    const rows = [
      row('done', 'cleared', 'clean'),
      pending('scanning', 'pending'),
      pending('ok', 'clean'),
      pending('raced', 'clean'),
      pending('infected', 'infected'),
    ];
    const calls: string[] = [];
    const progress: string[] = [];
    let running = 0;
    const result = await applyBulkDisposition(
      rows,
      'cleared',
      ['x'],
      async (id, to, exemptions) => {
        expect(running).toBe(0);
        running += 1;
        await new Promise((r) => setTimeout(r, 1));
        running -= 1;
        calls.push(`${id}:${to}:${exemptions.join(',')}`);
        if (id === 'raced') throw new Error('file is no longer internal_pending_review');
      },
      (done, total) => progress.push(`${done}/${total}`),
    );
    expect(calls).toEqual(['ok:cleared:', 'raced:cleared:']);
    expect(progress).toEqual(['0/2', '1/2', '2/2']);
    expect(result.applied.map((r) => r.id)).toEqual(['ok']);
    expect(result.failed).toEqual([{ row: rows[3], message: 'file is no longer internal_pending_review' }]);
    expect(bulkSummary(result, 'cleared')).toBe(
      '1 file set to “ok to release” · 3 skipped (1 already decided; 1 still being scanned for viruses; 1 failed the virus scan) · ' +
        "1 couldn't be changed (try again or decide individually)",
    );
  });

  it('sends the reasons only when withholding', async () => {
    const sent: string[][] = [];
    const decide = async (_id: string, _to: BulkDisposition, exemptions: readonly string[]) => void sent.push([...exemptions]);
    await applyBulkDisposition([pending('a', 'pending'), pending('b')], 'withheld', ['87-2-b'], decide);
    await applyBulkDisposition([pending('c')], 'needs_redaction', ['87-2-b'], decide);
    expect(sent).toEqual([['87-2-b'], ['87-2-b'], []]);
  });

  it.each<[string, Parameters<typeof bulkSummary>[0], BulkDisposition, string]>([
    [
      'the example of three rows',
      {
        applied: [pending('c')],
        skipped: [
          { row: row('a', 'cleared'), reason: 'not_pending' },
          { row: pending('b'), reason: 'scan_pending' },
        ],
        failed: [],
      },
      'cleared',
      '1 file set to “ok to release” · 2 skipped (1 already decided; 1 still being scanned for viruses)',
    ],
    ['several applied', { applied: [pending('a'), pending('b')], skipped: [], failed: [] }, 'withheld', "2 files set to “keep private — don't release”"],
    ['nothing at all', { applied: [], skipped: [], failed: [] }, 'cleared', 'Nothing to do — no files were selected.'],
  ])('summary: %s', (_, result, disposition, text) => {
    expect(bulkSummary(result, disposition)).toBe(text);
  });

  it('confirms how many of the selection take the choice', () => {
    const rows = [row('a', 'cleared'), pending('b', 'pending'), pending('c', 'pending'), pending('d', 'clean')];
    expect(bulkConfirmation('cleared', 4, bulkEligibility(rows, 'cleared'))).toBe(
      'OK to release — applying to 1 of 4 selected · 1 skipped (already decided); 2 skipped (still being scanned for viruses)',
    );
    expect(bulkConfirmation('withheld', 3, bulkEligibility(rows.slice(1), 'withheld'))).toBe("Keep private — don't release — applying to 3 of 3 selected");
  });
});

describe('the search reply', () => {
  it.each<[string, unknown, ReturnType<typeof parseSearchReply>]>([
    ['unreadable text', '{not json', { ok: false, hits: [], scanned: 0, unsearchable: 0 }],
    ['a list', '[1]', { ok: false, hits: [], scanned: 0, unsearchable: 0 }],
    ['ok only when true', { ok: 'yes', scanned: 2, unsearchable: 1 }, { ok: false, hits: [], scanned: 2, unsearchable: 1 }],
    ['a known reason', '{"ok":false,"reason":"bad-term"}', { ok: false, hits: [], scanned: 0, unsearchable: 0, reason: 'bad-term' }],
    ['an unknown reason is none', { ok: false, reason: 'busy', unsearchable: -2 }, { ok: false, hits: [], scanned: 0, unsearchable: 0 }],
    [
      'hits without a file id and snippets without text are dropped; the rest defaults',
      {
        ok: true,
        scanned: 3,
        hits: [
          { fileName: 'lost.pdf' },
          { fileId: '' },
          { fileId: 'f1', snippets: [{ text: '' }, { text: 'Jane Doe', matchStart: -4, matchLength: 'x' }, 'junk'] },
        ],
      },
      {
        ok: true,
        scanned: 3,
        unsearchable: 0,
        hits: [{ fileId: 'f1', fileName: '', matchCount: 0, snippets: [{ text: 'Jane Doe', matchStart: 0, matchLength: 0 }] }],
      },
    ],
  ])('%s', (_, data, expected) => {
    expect(parseSearchReply(data)).toEqual(expected);
  });

  it.each([
    [{ text: 'call Jane Doe today', matchStart: 5, matchLength: 8 }, ['call ', 'Jane Doe', ' today']],
    // the offsets count UTF-16 code units, as the service writes them
    [{ text: '😀 Jane', matchStart: 3, matchLength: 4 }, ['😀 ', 'Jane', '']],
    [{ text: 'whole text', matchStart: 0, matchLength: 0 }, ['', '', 'whole text']],
    [{ text: 'short', matchStart: 3, matchLength: 40 }, ['sho', 'rt', '']],
  ])('highlights %j', (snippet, [before, match, after]) => {
    expect(snippetParts(snippet)).toEqual({ before, match, after });
  });
});
