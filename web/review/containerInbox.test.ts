import { describe, expect, it } from 'vitest';
import {
  containerStatusText,
  filterInboxRows,
  groupContainerItems,
  inboxProgress,
  messageIndexOf,
  inboxSelectableItems,
  readyToRelease,
  reextractButton,
  senderChoices,
  type ContainerItem,
} from './containerInbox';

let seq = 0;
function item(name: string, kind: string | null, meta: Record<string, unknown> | string | null, extra: Partial<ContainerItem> = {}): ContainerItem {
  return {
    id: `f${++seq}`,
    requestId: 'r1',
    name,
    containerItemKind: kind,
    threadMetaJson: meta === null ? null : typeof meta === 'string' ? meta : JSON.stringify(meta),
    state: 'internal_pending_review',
    createdAt: '2026-03-01T00:00:00Z',
    ...extra,
  } as ContainerItem;
}

const shape = (rows: ReturnType<typeof groupContainerItems>) => rows.map((r) => [r.message.name, r.attachments.map((a) => a.name), r.dedupCount]);

describe('groupContainerItems', () => {
  it.each([
    {
      what: 'attachments go to their message, sorted by name; rows sorted by date',
      items: [
        item('message-1.txt', 'message', { messageIndex: 0, date: '2026-03-02T10:00:00Z', subject: 'B' }),
        item('z.pdf', 'attachment', { parentMessageIndex: 0 }),
        item('a.pdf', 'attachment', { parentMessageIndex: 0 }),
        item('message-2.txt', 'message', { messageIndex: 1, date: '2026-03-01T10:00:00Z', subject: 'A' }),
      ],
      rows: [
        ['message-2.txt', [], 1],
        ['message-1.txt', ['a.pdf', 'z.pdf'], 1],
      ],
    },
    {
      what: 'an attachment whose message is missing is a row of its own, after the other items',
      items: [
        item('orphan.pdf', 'attachment', { parentMessageIndex: 7 }, { createdAt: '2026-03-01T00:00:00Z' }),
        item('loose.txt', null, { zipPath: 'docs/loose.txt' }, { createdAt: '2026-03-01T00:00:00Z' }),
      ],
      rows: [
        ['loose.txt', [], 1],
        ['orphan.pdf', [], 1],
      ],
    },
    {
      what: 'a message named message-3.txt without an index takes index 2',
      items: [item('message-3.txt', 'message', null), item('scan.png', 'attachment', { parentMessageIndex: 2 })],
      rows: [['message-3.txt', ['scan.png'], 1]],
    },
    {
      what: 'the first message with an index wins its attachments',
      items: [
        item('first.txt', 'message', { messageIndex: 0, date: '1' }),
        item('second.txt', 'message', { messageIndex: 0, date: '2' }),
        item('a.pdf', 'attachment', { parentMessageIndex: 0 }),
      ],
      rows: [
        ['first.txt', ['a.pdf'], 1],
        ['second.txt', [], 1],
      ],
    },
    {
      what: 'same subject and sender in any case and blanks count as copies; empty ones never do',
      items: [
        item('m1.txt', 'message', { messageIndex: 0, subject: ' Permit ', from: 'Ann <a@x.org>', date: '1' }),
        item('m2.txt', 'message', { messageIndex: 1, subject: 'permit', from: 'ann <A@X.ORG> ', date: '2' }),
        item('m3.txt', 'message', { messageIndex: 2, date: '3' }),
        item('m4.txt', 'message', { messageIndex: 3, date: '4' }),
      ],
      rows: [
        ['m1.txt', [], 2],
        ['m2.txt', [], 2],
        ['m3.txt', [], 1],
        ['m4.txt', [], 1],
      ],
    },
    {
      what: 'equal dates fall back to the name; unreadable metadata reads as none',
      items: [item('b.txt', null, '{not json', { createdAt: '' }), item('a.txt', null, '[1]', { createdAt: '' })],
      rows: [
        ['a.txt', [], 1],
        ['b.txt', [], 1],
      ],
    },
  ])('$what', ({ items, rows }) => {
    expect(shape(groupContainerItems(items))).toEqual(rows);
  });

  it('reads the message index from metadata before the name', () => {
    expect(messageIndexOf(item('message-9.txt', 'message', { messageIndex: 4 }))).toBe(4);
    expect(messageIndexOf(item('message-x.txt', 'message', null))).toBeUndefined();
  });
});

describe('the inbox filter and progress', () => {
  const rows = groupContainerItems([
    item('message-1.txt', 'message', { messageIndex: 0, from: 'Ann', date: '1' }, { state: 'cleared' }),
    item('blacked.pdf', 'attachment', { parentMessageIndex: 0 }, { state: 'redacted' }),
    item('message-2.txt', 'message', { messageIndex: 1, from: ' Bob ', date: '2' }),
    item('message-3.txt', 'message', { messageIndex: 2, date: '3' }, { state: 'withheld' }),
  ]);
  const names = (disposition: string, custodian = 'all') => filterInboxRows(rows, { disposition: disposition as never, custodian }).map((r) => r.message.name);

  it.each([
    ['all', 'all', ['message-1.txt', 'message-2.txt', 'message-3.txt']],
    ['needs_redaction', 'all', ['message-1.txt']],
    ['unreviewed', 'all', ['message-2.txt']],
    ['withheld', 'all', ['message-3.txt']],
    ['discarded', 'all', []],
    ['all', 'Bob', ['message-2.txt']],
    ['all', '—', ['message-3.txt']],
    ['cleared', 'Bob', []],
  ])('decision %s and sender %s', (disposition, custodian, expected) => {
    expect(names(disposition, custodian)).toEqual(expected);
  });

  it('selects for bulk only the undecided items of the shown rows', () => {
    expect(inboxSelectableItems(rows).map((i) => i.name)).toEqual(['message-2.txt']);
    expect(inboxSelectableItems(filterInboxRows(rows, { disposition: 'all', custodian: 'Ann' }))).toEqual([]);
  });

  it('offers the distinct senders, sorted', () => {
    expect(senderChoices(rows)).toEqual(['Ann', 'Bob', '—']);
  });

  it('is ready to release only once everything is decided and nothing waits to be blacked out', () => {
    expect(inboxProgress(rows)).toEqual({ reviewed: 3, total: 4, awaitingBlackOut: 0 });
    expect(readyToRelease(inboxProgress(rows))).toBe(false);
    const decided = groupContainerItems([item('m.txt', 'message', { messageIndex: 0 }, { state: 'cleared' })]);
    expect(readyToRelease(inboxProgress(decided))).toBe(true);
    const waiting = groupContainerItems([
      item('m.txt', 'message', { messageIndex: 0 }, { state: 'cleared' }),
      item('a.pdf', 'attachment', { parentMessageIndex: 0 }, { state: 'needs_redaction' }),
    ]);
    expect(inboxProgress(waiting)).toEqual({ reviewed: 2, total: 2, awaitingBlackOut: 1 });
    expect(readyToRelease(inboxProgress(waiting))).toBe(false);
    expect(readyToRelease(inboxProgress([]))).toBe(false);
  });
});

describe('container states', () => {
  it.each([
    [undefined, 'waiting to unpack…', 'Re-extracting…', true],
    ['pending', 'waiting to unpack…', 'Re-extracting…', true],
    ['exploding', 'unpacking…', 'Re-extracting…', true],
    ['exploded', '2 of 5 reviewed', 'Re-extract', false],
    ['failed', "couldn't be unpacked", 'Extract', false],
    ['blocked-infected', 'a virus was found — this file was not unpacked', 'Extract', false],
    ['something-new', 'getting ready…', 'Extract', false],
  ])('%s', (state, text, label, disabled) => {
    expect(containerStatusText(state, 2, 5)).toBe(text);
    expect(reextractButton(state, false)).toEqual({ label, disabled });
  });
});
