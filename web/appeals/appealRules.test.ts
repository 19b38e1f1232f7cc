import { describe, expect, it } from 'vitest';
import { FILE_NODE_STATE_VALUES } from '../data/models.generated';
import type { ClockEvent, DeadlineClock } from '../deadlines/clock';
import {
  decisionLetterText,
  appealLine,
  awaitsDecision,
  committeeEmail,
  committeeMailLink,
  decisionRefusal,
  FILE_DECISION_LABELS,
  filesOnRecord,
  filesToReopen,
  nothingAppealable,
  reopenedNames,
  reopenedSentence,
  splitAppeals,
  type AppealFile,
} from './appealRules';

const denialOn = (date: string): DeadlineClock => ({
  clockState: 'running',
  releaseHeld: false,
  newClockFromResubmission: false,
  constructiveDenial: { occurs: true, date, rule: 'R-501' },
});

describe('the not-yet-appealable warning', () => {
  it.each<[string, ClockEvent[], DeadlineClock | undefined, boolean]>([
    ['a fresh request whose projected denial is still ahead', [], denialOn('2026-11-12'), true],
    ['no clock state at all', [], undefined, true],
    ['a constructive denial that took effect today', [], denialOn('2026-11-10'), false],
    ['one that took effect earlier', [], denialOn('2026-11-01'), false],
    ['a written denial', [{ type: 'denial', date: '2026-11-05' }], denialOn('2026-12-01'), false],
    ['a release', [{ type: 'grant', date: '2026-11-05' }], undefined, false],
    ['only an acknowledgment', [{ type: 'acknowledgment', date: '2026-11-05' }], undefined, true],
  ])('%s', (_name, events, state, warns) => {
    expect(nothingAppealable(events, state, '2026-11-10')).toBe(warns);
  });
});

describe('appeal lines', () => {
  it('writes the stored ground and status', () => {
    expect(appealLine({ receivedAt: '2026-11-20', contested: 'fees', status: 'received' }, 1)).toBe('Appeal 1: received 2026-11-20, contests fees — received');
    expect(appealLine({ receivedAt: '', contested: null, status: 'determined' }, 2)).toBe('Appeal 2: received — — decided');
    expect(appealLine({ receivedAt: '2026-11-20', contested: 'adequacy_of_search', status: 'remanded' }, 3)).toBe(
      'Appeal 3: received 2026-11-20, contests adequacy of search — sent back for another look',
    );
  });
});

describe('the decision form', () => {
  it.each([
    ['', 'why', '2026-12-01', 'Choose your decision first.'],
    ['reversed', '  \n', '2026-12-01', 'The law requires you to explain your decision in writing.'],
    ['reversed', 'why', '', 'A decision date is required.'],
    ['reversed', 'why', '2026-02-30', 'A decision date is required.'],
    ['reversed', 'why', '12/01/2026', 'A decision date is required.'],
    ['affirmed', 'why', '2026-12-01', null],
  ])('kind %j, reason %j, date %j', (kind, reason, date, refusal) => {
    expect(decisionRefusal(kind, reason, date)).toBe(refusal);
  });
});

describe('the appeals list', () => {
  it('lists open appeals oldest first and decided ones newest first', () => {
    const rows = [
      { id: 'd-old', status: 'determined', receivedAt: '2026-01-05' },
      { id: 'o-new', status: 'received', receivedAt: '2026-03-01' },
      { id: 'd-new', status: 'determined', receivedAt: '2026-02-10' },
      { id: 'o-old', status: null, receivedAt: '2026-01-20' },
      { id: 'remanded', status: 'remanded', receivedAt: '2026-02-01' },
    ];
    const { open, decided } = splitAppeals(rows);
    expect(open.map((a) => a.id)).toEqual(['o-old', 'remanded', 'o-new']);
    expect(decided.map((a) => a.id)).toEqual(['d-new', 'd-old']);
    // a remanded appeal is open but takes no decision here: the service refuses one
    expect(rows.filter(awaitsDecision).map((a) => a.id)).toEqual(['o-new', 'o-old']);
  });

  it.each([
    [undefined, 'coog@dos.ny.gov'],
    ['  ', 'coog@dos.ny.gov'],
    [' committee@state.example ', 'committee@state.example'],
  ])('the Committee copy goes to the build setting %j, else the Committee', (setting, address) => {
    expect(committeeEmail(setting)).toBe(address);
  });
});

const file = (id: string, state: string | null, reopenedByAppealId: string | null = null): AppealFile => ({
  id,
  requestId: 'r1',
  name: `${id}.pdf`,
  state,
  exemptions: null,
  decidedBy: null,
  reopenedByAppealId,
});

describe('what an overturn reopens', () => {
  const files = [
    file('cleared', 'cleared'),
    file('redacted', 'redacted'),
    file('withheld', 'withheld'),
    file('locked', 'locked_internal'),
    file('blackout', 'needs_redaction'),
    file('discarded', 'discarded'),
    file('pending', 'internal_pending_review'),
    file('redecided', 'cleared', 'a1'),
    file('otherAppeal', 'cleared', 'a0'),
  ];

  it('takes decided files not already reopened by the same appeal', () => {
    expect(filesToReopen(files, 'a1').map((f) => f.id)).toEqual(['cleared', 'redacted', 'withheld', 'locked', 'otherAppeal']);
    expect(filesToReopen([file('x', 'cleared', 'a1'), file('y', 'internal_pending_review', 'a1')], 'a1')).toEqual([]);
  });

  it('names the remembered files, else those of this appeal still waiting', () => {
    const waiting = [file('a', 'internal_pending_review', 'a1'), file('b', 'cleared', 'a1'), file('c', 'internal_pending_review', 'a2')];
    expect(reopenedNames(['x.pdf'], waiting, 'a1')).toEqual(['x.pdf']);
    expect(reopenedNames(undefined, waiting, 'a1')).toEqual(['a.pdf']);
    expect(reopenedNames(undefined, [file('b', 'cleared', 'a1')], 'a1')).toEqual([]);
  });

  it('counts the files in its sentences', () => {
    expect(reopenedSentence(['a.pdf'])).toBe('1 file was reopened for re-review: a.pdf. Re-decide it, then assemble the corrected release.');
    expect(reopenedSentence(['a.pdf', 'b.pdf'], false)).toBe(
      '2 files were reopened for re-review: a.pdf, b.pdf. A reviewer or records officer re-decides them, and a records officer, reviewer or administrator assembles the corrected release.',
    );
    expect(reopenedSentence(['a.pdf', 'b.pdf'])).toBe(
      '2 files were reopened for re-review: a.pdf, b.pdf. Re-decide them, then assemble the corrected release.',
    );
  });

  it('keeps decided files on record and counts the pending ones', () => {
    const { decided, pending } = filesOnRecord([file('a', 'cleared'), file('b', 'internal_pending_review'), file('c', null), file('d', '')]);
    expect(decided.map((f) => f.id)).toEqual(['a']);
    expect(pending).toBe(1);
  });
});

describe('the copy owed to the Committee', () => {
  const appeal = {
    displayId: 'REQ-2026-0142',
    requestId: 'r1',
    receivedAt: '2026-11-20',
    contested: 'adequacy_of_search',
    determinationKind: 'partial',
    determinedAt: '2026-12-01',
  };
  const parts = (link: string) => {
    const url = new URL(link);
    return { to: decodeURIComponent(url.pathname), subject: url.searchParams.get('subject'), body: url.searchParams.get('body') };
  };

  it('drafts the appeal copy with the request, date and ground', () => {
    const link = committeeMailLink('appeal', appeal, 'coog@example.gov');
    expect(link.startsWith('mailto:coog%40example.gov?subject=FOIL%20%C2%A789(4)(a)%20appeal%20copy%20%E2%80%94%20REQ-2026-0142&body=')).toBe(true);
    expect(parts(link).body).toBe(
      [
        'To the Committee on Open Government:',
        '',
        'Pursuant to POL §89(4)(a), enclosed is a copy of the appeal in the matter below.',
        '',
        'Request: REQ-2026-0142',
        'Appeal received: 2026-11-20',
        'Contests: Adequacy of search',
        '',
        '[attach the document before sending]',
      ].join('\n'),
    );
  });

  it('adds the determination to the decision copy and falls back to the request id', () => {
    const { to, subject, body } = parts(committeeMailLink('determination', { ...appeal, displayId: null, determinedAt: null }, ''));
    expect(to).toBe('');
    expect(subject).toBe('FOIL §89(4)(a) determination copy — r1');
    expect(body).toContain('a copy of the appeal determination in the matter below.');
    expect(body).toContain('Request: r1\nAppeal received: 2026-11-20\nContests: Adequacy of search\nDetermination: partial ()\n\n');
  });
});

describe('FILE_DECISION_LABELS', () => {
  it('words every decided state a file can be in, so no stored state name reaches the page', () => {
    const decided = FILE_NODE_STATE_VALUES.filter((s) => s !== 'internal_pending_review');
    expect(decided.filter((s) => !Object.hasOwn(FILE_DECISION_LABELS, s))).toEqual([]);
  });
});

it.each([
  [
    'mailed',
    { deliveryState: 'sent', recipientEmail: 'pat@example.org', sentAt: '2026-12-01T15:00:00Z' },
    'The decision was mailed to pat@example.org as the appeal-determination letter on 2026-12-01.',
  ],
  [
    'kept for a records officer',
    { deliveryState: 'failed', deliveryDetail: 'the appellant has no email address on record: a records officer sends this letter' },
    'The appeal-determination letter is saved but was not mailed (the appellant has no email address on record: a records officer sends this letter): a records officer sends it from the request.',
  ],
  ['none on record', undefined, 'No decision letter is on record: a records officer sends the appeal-determination letter from the request.'],
] as const)('says what became of the decision letter: %s', (_name, letter, text) => {
  expect(decisionLetterText(letter)).toBe(text);
});
