import { describe, expect, it } from 'vitest';
import { isClosedWorkOrderStatus } from '../deadlines';
import {
  activeAssignments,
  cardActions,
  completedAssignments,
  countedFiles,
  acceptsUploads,
  otherDepartments,
  planTransition,
  responderStatusLabel,
  type Assignment,
} from './workspace';

const order = (id: string, deptId: string, status: string, extra: Partial<Assignment> = {}): Assignment =>
  ({ id, requestId: 'r1', deptId, status, ...extra }) as Assignment;

describe('what an active card offers', () => {
  // a file counts unless it was discarded
  const files = (...states: string[]) => states.map((state, i) => ({ id: `f${i}`, workOrderId: 'w', state }));
  it.each<[string, string, string[], string[]]>([
    ['a new order with no files', 'routed', [], ['acknowledge', 'send-back']],
    ['a new order with a file attached by another path', 'routed', ['internal_pending_review'], ['acknowledge']],
    ['an acknowledged order', 'acknowledged', [], ['start', 'send-back']],
    ['an acknowledged order with a file', 'acknowledged', ['cleared'], ['start']],
    ['work in progress with records', 'in_progress', ['internal_pending_review'], ['records']],
    ['work in progress whose only file was discarded', 'in_progress', ['discarded'], ['no-records']],
    ['work in progress with nothing attached', 'in_progress', [], ['no-records']],
    ['a returned order', 'returned', [], []],
    ['a bounced order', 'bounced', ['cleared'], []],
  ])('%s', (_name, status, states, expected) => {
    const counted = countedFiles(files(...states), 'w');
    expect(cardActions(status, counted.length > 0)).toEqual(expected);
  });

  it('takes drops only on a card in progress with nothing else running', () => {
    expect([acceptsUploads('acknowledged', false), acceptsUploads('in_progress', true), acceptsUploads('in_progress', false)]).toEqual([false, false, true]);
  });
});

describe('the two lists', () => {
  const orders = [
    order('a', 'police', 'in_progress', { internalDue: '2026-03-10' }),
    order('b', 'police', 'routed'),
    order('c', 'police', 'acknowledged', { internalDue: '2026-03-02' }),
    order('d', 'dpw', 'routed', { internalDue: '2026-03-01' }),
    order('e', 'police', 'returned', { updatedAt: '2026-03-01T10:00:00Z' }),
    order('f', 'police', 'expired_rerouted', { updatedAt: '2026-03-04T10:00:00Z' }),
    order('g', 'police', 'bounced'),
  ];

  it('keeps the scope, soonest target first and the undated last', () => {
    expect(activeAssignments(orders, ['police']).map((o) => o.id)).toEqual(['c', 'a', 'b']);
    expect(activeAssignments(orders, []).map((o) => o.id)).toEqual(['d', 'c', 'a', 'b']);
  });

  it('lists completed ones newest first', () => {
    expect(completedAssignments(orders, ['police']).map((o) => o.id)).toEqual(['f', 'e', 'g']);
  });

  it('shows the other departments still working the request, whatever the scope', () => {
    expect(otherDepartments(orders, orders[0] as Assignment).map((o) => o.id)).toEqual(['d']);
  });
});

describe('statuses and moves', () => {
  it('reads a new order as New and knows the finished statuses in either spelling', () => {
    expect(['routed', 'in_progress', 'expired_rerouted'].map(responderStatusLabel)).toEqual(['New', 'In progress', 'Expired & rerouted']);
    expect(['returned', 'expired-rerouted', 'expired_rerouted', 'in_progress', 'routed', undefined].map(isClosedWorkOrderStatus)).toEqual([
      true,
      true,
      true,
      false,
      false,
      false,
    ]);
  });

  it('sends the stored forms, or gives the machine’s reason and sends nothing', () => {
    expect(planTransition({ id: 'w', status: 'in_progress' }, 'returned', { noResponsiveRecords: true, whereSearchedAttestation: 'Drive' })).toEqual({
      ok: true,
      call: { workOrderId: 'w', expectedStatus: 'in_progress', to: 'returned', noResponsiveRecords: true, whereSearchedAttestation: 'Drive' },
    });
    expect(planTransition({ id: 'w', status: 'returned' }, 'in_progress')).toEqual({
      ok: false,
      reason: 'illegal workOrder transition returned → in-progress',
    });
  });
});
