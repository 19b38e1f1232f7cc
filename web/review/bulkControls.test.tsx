import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BulkActionBar } from './BulkActionBar';
import type { SearchReply } from './bulkDecisions';
import { RequestSearchPanel } from './RequestSearchPanel';
import type { ExemptionChoice } from './reviewData';
import type { ReviewFile } from './reviewQueue';

const options: ExemptionChoice[] = [
  { id: 'privacy', label: 'Unwarranted invasion of personal privacy', citation: '§87(2)(b)', source: 'attorney-pack' },
  { id: 'local', label: 'Local rule', citation: 'Local §1', source: 'tenant-authored' },
];
const file = (id: string, extra: Partial<ReviewFile> = {}): ReviewFile => ({
  id,
  requestId: 'r1',
  name: `${id}.txt`,
  state: 'internal_pending_review',
  scanState: 'clean',
  ...extra,
});
afterEach(() => vi.restoreAllMocks());
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('the bulk bar', () => {
  it('asks for a reason before withholding and says when nothing can take the choice', async () => {
    const onApply = vi.fn();
    const rows = [file('a', { scanState: 'pending' }), file('b', { state: 'cleared' })];
    render(
      <BulkActionBar
        selected={rows}
        selectableCount={5}
        exemptionOptions={options}
        busy={false}
        onSelectAll={() => undefined}
        onClear={() => undefined}
        onApply={onApply}
      />,
    );
    expect(screen.getByText('2 selected')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Select all 5' })).toBeTruthy();

    await userEvent.click(button('OK to release'));
    expect(
      screen.getByText('OK to release — applying to 0 of 2 selected · 1 skipped (already decided); 1 skipped (still being scanned for viruses)'),
    ).toBeTruthy();
    expect(button('Nothing eligible').disabled).toBe(true);
    await userEvent.click(button('Cancel'));

    await userEvent.click(button("Keep private — don't release"));
    const apply = button('Apply to 1');
    expect(apply.disabled).toBe(true);
    const boxes = screen.getAllByRole('checkbox');
    // the built-in reasons first, then the agency's own
    expect(boxes.map((b) => b.parentElement?.textContent)).toEqual(['§87(2)(b) — Unwarranted invasion of personal privacy', 'Local §1 — Local rule']);
    await userEvent.click(boxes[1]!);
    await userEvent.click(apply);
    expect(onApply).toHaveBeenCalledWith('withheld', ['local']);
    // back to idle with nothing ticked
    await userEvent.click(button("Keep private — don't release"));
    expect(screen.getAllByRole('checkbox').every((b) => !(b as HTMLInputElement).checked)).toBe(true);
  });
});

describe('the request search panel', () => {
  const requests = [{ id: 'r1', label: 'REQ-2026-0101' }];
  const panel = (search: (requestId: string, term: string) => Promise<SearchReply>, pending = new Map<string, ReviewFile>()) =>
    render(
      <MemoryRouter>
        <RequestSearchPanel
          requests={requests}
          pendingById={pending}
          inboxItems={new Map()}
          search={search}
          apply={async () => undefined}
          exemptionOptions={options}
          busy={false}
        />
      </MemoryRouter>,
    );

  it('sends the trimmed term, shows a failure and clears the result, and reads the refusals', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const search = vi
      .fn<(requestId: string, term: string) => Promise<SearchReply>>()
      .mockResolvedValueOnce({ ok: true, scanned: 1, unsearchable: 1, hits: [] })
      .mockRejectedValueOnce(new Error('Network error'))
      .mockResolvedValueOnce({ ok: false, scanned: 0, unsearchable: 0, hits: [], reason: 'no-request' });
    panel(search);
    const term = screen.getByLabelText('Search term');
    await userEvent.type(term, ' x ');
    expect(button('Search').disabled).toBe(true);
    await userEvent.type(term, 'y{Enter}');
    expect(search).toHaveBeenLastCalledWith('r1', 'x y');
    expect(await screen.findByText('Nothing in this request matched. 1 file searched.')).toBeTruthy();
    expect(screen.getByText('1 file in this request has no searchable text — check it yourself.')).toBeTruthy();

    await userEvent.click(button('Search'));
    expect(await screen.findByRole('alert')).toBeTruthy();
    expect(screen.queryByText('No matches')).toBeNull();

    await userEvent.click(button('Search'));
    expect(await screen.findByText('That request couldn’t be found.')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('offers only the files that still wait as selectable and counts only those', async () => {
    const reply: SearchReply = {
      ok: true,
      scanned: 3,
      unsearchable: 0,
      hits: [
        { fileId: 'a', fileName: 'a.txt', matchCount: 2, snippets: [{ text: 'whole text', matchStart: 0, matchLength: 0 }] },
        { fileId: 'gone', fileName: '', matchCount: 1, snippets: [] },
      ],
    };
    panel(async () => reply, new Map([['a', file('a')]]));
    await userEvent.type(screen.getByLabelText('Search term'), 'jane{Enter}');
    expect(await screen.findByText('2 of 3 files matched.')).toBeTruthy();
    expect(screen.queryByText(/no searchable text/)).toBeNull();
    expect(screen.getByText('(unnamed file)')).toBeTruthy();
    expect(screen.getByText('already decided — open the request to act')).toBeTruthy();
    expect(screen.getAllByRole('checkbox', { name: /^Select / })).toHaveLength(1);
    expect(screen.getByText('whole text').querySelector('mark')?.textContent).toBe('');
    await userEvent.click(button('Select all 1 matched files'));
    expect(button('Apply to 1 file').disabled).toBe(false);
    expect(button('Clear selection')).toBeTruthy();
  });
});
