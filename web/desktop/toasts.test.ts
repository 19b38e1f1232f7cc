import { describe, expect, it, vi } from 'vitest';
import { DESK_EVENT_TYPE_VALUES } from '../data/models.generated';
import {
  loadToastPrefs,
  normaliseDeskEvent,
  notifyToastPrefsChanged,
  onToastPrefsChanged,
  suppressToast,
  TOAST_CATALOGUE,
  toastFallbackLink,
  toastForEvent,
  type DeskEventView,
} from './toasts';

function ev(type: string, fields: Partial<DeskEventView> = {}): DeskEventView {
  return {
    type,
    requestId: null,
    workOrderId: null,
    fileNodeId: null,
    appealId: null,
    deepLink: null,
    payloadJson: null,
    ...fields,
  };
}

describe('toast catalogue', () => {
  it('covers exactly the desk event types the service sends', () => {
    expect(Object.keys(TOAST_CATALOGUE).sort()).toEqual([...DESK_EVENT_TYPE_VALUES].sort());
  });

  it.each([
    ['deadline.approaching', 'Deadline approaching', 'A statutory deadline is due soon', 'warn'],
    ['deadline.due', 'Deadline due today', 'A statutory deadline is due today', 'warn'],
    ['deadline.overdue', 'Deadline overdue', 'A statutory deadline is OVERDUE', 'over'],
    ['internal.approaching', 'Work-order deadline approaching', 'A department work order is due soon', 'warn'],
    ['internal.due', 'Work-order deadline due today', 'A department work order is due today', 'warn'],
    ['internal.overdue', 'Work-order deadline overdue', 'A department work order is OVERDUE', 'over'],
    ['file.cleared', 'File cleared for release', 'A file was cleared in review', undefined],
    ['appeal.received', 'Appeal received', 'A new appeal was filed', undefined],
  ])('%s → "%s"', (type, title, stem, light) => {
    expect(toastForEvent(ev(type, { requestId: 'r-1' }))).toEqual({
      toast: { title, body: `${stem} (request r-1)`, deepLink: '/requests/r-1' },
      ...(light === undefined ? {} : { light }),
    });
    expect(toastForEvent(ev(type))?.toast.body).toBe(stem);
  });

  it.each(['deadline.unknown', 'request.created', '', 'toString', '__proto__', 'constructor'])('uncatalogued type %j gives no toast', (type) =>
    expect(toastForEvent(ev(type, { requestId: 'r-1' }))).toBeUndefined(),
  );

  it.each([
    ['toState routed', JSON.stringify({ toState: 'routed' }), true],
    ['toState acknowledged', JSON.stringify({ toState: 'acknowledged' }), false],
    ['to routed without toState', JSON.stringify({ to: 'routed' }), true],
    ['empty toState falls back to to', JSON.stringify({ toState: '', to: 'routed' }), true],
    ['toState wins over to', JSON.stringify({ toState: 'returned', to: 'routed' }), false],
    ['an already parsed payload', { toState: 'routed' }, true],
    ['unreadable JSON', '{toState: routed', false],
    ['a JSON list', '["routed"]', false],
    ['no payload', null, false],
  ])('workorder.transitioned with %s', (_name, payloadJson, shown) => {
    const decision = toastForEvent(ev('workorder.transitioned', { payloadJson }));
    expect(decision?.toast.title).toBe(shown ? 'Work order routed to you' : undefined);
    expect(decision?.light).toBeUndefined();
  });
});

describe('deep links of toasts', () => {
  it.each([
    ['the event’s own link first', { requestId: 'r-1', deepLink: '/requests/r-1#rd-release' }, '/requests/r-1#rd-release'],
    ['the request', { requestId: 'r-1', appealId: 'a-1' }, '/requests/r-1'],
    ['the appeal when there is no request', { appealId: 'a-1' }, '/appeals/a-1'],
    ['an empty request id counts as none', { requestId: '', appealId: 'a-1' }, '/appeals/a-1'],
    ['neither', {}, '/'],
  ])('%s', (_name, fields: Partial<DeskEventView>, link) => {
    expect(toastForEvent(ev('file.cleared', fields))?.toast.deepLink).toBe(link);
  });

  it('the fallback ignores the event link', () => {
    expect(toastFallbackLink(ev('x', { deepLink: '/dashboard' }))).toBe('/');
  });
});

describe('suppressToast', () => {
  // 23:30 in New York
  const lateNight = new Date('2026-11-03T04:30:00Z');
  const quiet = { quietHoursStart: '21:00', quietHoursEnd: '07:00', quietHoursTz: 'America/New_York' };

  it.each([
    ['routine toast in quiet hours', 'deadline.approaching', quiet, true],
    ['statutory due in quiet hours', 'deadline.due', quiet, false],
    ['statutory overdue in quiet hours', 'deadline.overdue', quiet, false],
    ['work-order overdue is routine', 'internal.overdue', quiet, true],
    ['toasts switched off silence statutory ones too', 'deadline.overdue', { desktopToastsEnabled: false }, true],
    ['toasts switched on, no quiet hours', 'file.cleared', { desktopToastsEnabled: true }, false],
    ['empty record holds nothing', 'appeal.received', {}, false],
  ])('%s', (_name, type, prefs, held) => {
    expect(suppressToast(type, prefs, lateNight)).toBe(held);
  });

  it('shows the routine toast again at the end of quiet hours', () => {
    expect(suppressToast('deadline.approaching', quiet, new Date('2026-11-03T12:00:00Z'))).toBe(false);
  });
});

describe('normaliseDeskEvent', () => {
  it('keeps text fields, nulls the rest and drops absent time and actor', () => {
    expect(normaliseDeskEvent({ id: 'e', type: 'file.cleared', requestId: 'r', fileNodeId: 7, deepLink: undefined, payloadJson: '{}' })).toEqual({
      type: 'file.cleared',
      requestId: 'r',
      workOrderId: null,
      fileNodeId: null,
      appealId: null,
      deepLink: null,
      payloadJson: '{}',
    });
    expect(normaliseDeskEvent({ type: 'x', occurredAt: 't', actor: 'user:1' })).toMatchObject({ occurredAt: 't', actor: 'user:1' });
  });

  it.each([null, 'deadline.due', {}, { type: '' }, { type: 3 }])('refuses %j', (record) => {
    expect(normaliseDeskEvent(record)).toBeNull();
  });
});

describe('toast preferences', () => {
  it.each([
    ['no membership', null, {}],
    [
      'a membership with nulls',
      { desktopNotifications: null, quietHoursStart: null, quietHoursEnd: null, quietHoursTz: null },
      { quietHoursStart: null, quietHoursEnd: null, quietHoursTz: null },
    ],
    [
      'toasts off with quiet hours',
      { desktopNotifications: false, quietHoursStart: '21:00', quietHoursEnd: '07:00', quietHoursTz: 'America/New_York' },
      { desktopToastsEnabled: false, quietHoursStart: '21:00', quietHoursEnd: '07:00', quietHoursTz: 'America/New_York' },
    ],
  ])('%s', async (_name, membership, prefs) => {
    await expect(loadToastPrefs(async () => membership)).resolves.toEqual(prefs);
  });

  it('announces a save to every listener once, past a failing one, until each ends', () => {
    const first = vi.fn(() => {
      throw new Error('broken');
    });
    const second = vi.fn();
    const endFirst = onToastPrefsChanged(first);
    const endSecond = onToastPrefsChanged(second);
    notifyToastPrefsChanged();
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([1, 1]);
    endSecond();
    notifyToastPrefsChanged();
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([2, 1]);
    endFirst();
  });
});
