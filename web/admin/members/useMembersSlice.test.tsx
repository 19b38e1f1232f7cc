import { act, renderHook } from '@testing-library/react';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useSectionActions, type AdminLists, type AdminMember } from '../controller/sections';
import { useMembersSlice, type Confirm } from './useMembersSlice';

const calls = vi.hoisted(() => ({
  inviteUser: vi.fn(),
  setMembership: vi.fn(),
  renameDevice: vi.fn(),
  revokeDevice: vi.fn(),
}));
vi.mock('../../data/dataClient', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../data/dataClient')>()),
  dataClient: () => ({ mutations: { inviteUser: calls.inviteUser, setMembership: calls.setMembership } }),
}));
vi.mock('../../data/customMutations', () => ({
  customMutations: { renameDevice: calls.renameDevice, revokeDevice: calls.revokeDevice },
}));

const leaver: AdminMember = {
  id: 'm-old',
  userId: 'old',
  email: 'old.rao@town.example',
  displayName: '',
  roles: ['rao'],
  deptScope: [],
  status: 'active',
  emailNotifications: true,
  morningDigest: false,
};
const lists: AdminLists = { depts: [], members: [leaver], inventory: [], coverage: [], devices: [], tenant: null, me: 'admin', raoMembers: [leaver] };

function setup(confirm: Confirm = () => true) {
  const reload = vi.fn(() => Promise.resolve());
  const hook = renderHook(() => {
    const [error, setError] = useState<string | null>(null);
    const [notice, setNotice] = useState<string | null>(null);
    const { busy, run } = useSectionActions(reload, setError, setNotice);
    const slice = useMembersSlice({ busy, run, lists, setError, setNotice }, [], confirm);
    return { slice, error, notice };
  });
  return { hook, reload };
}

async function handOffTo(hook: ReturnType<typeof setup>['hook'], successor: string) {
  act(() => {
    hook.result.current.slice.setTurnPredecessorId('m-old');
    hook.result.current.slice.setTurnSuccEmail(successor);
  });
  await act(() => hook.result.current.slice.runTurnover());
}

beforeEach(() => {
  for (const f of Object.values(calls)) f.mockReset();
});

describe('turnover', () => {
  it('retires nobody when the successor is a deactivated member', async () => {
    calls.inviteUser.mockResolvedValue({ data: JSON.stringify({ alreadyMember: true, canResend: false, status: 'deactivated', emailSent: false }) });
    const { hook, reload } = setup();
    await handOffTo(hook, 'gone@town.example');
    expect(calls.setMembership).not.toHaveBeenCalled();
    expect(reload).not.toHaveBeenCalled();
    expect(hook.result.current.error).toBe(
      'gone@town.example is a deactivated member — turnover did not retire old.rao@town.example. Reactivate gone@town.example (or its role) in the Users table first, or choose a different successor.',
    );
  });

  it('says so when the successor is in but the leaver could not be retired', async () => {
    calls.inviteUser.mockResolvedValue({ data: JSON.stringify({ alreadyMember: false, emailSent: true }) });
    calls.setMembership.mockResolvedValue({ errors: [{ message: '' }] });
    const { hook } = setup();
    await handOffTo(hook, 'new@town.example');
    expect(calls.inviteUser).toHaveBeenCalledWith({ email: 'new@town.example', roles: ['rao'], deptScope: [] });
    expect(calls.setMembership).toHaveBeenCalledWith({ membershipId: 'm-old', status: 'deactivated', successorEmail: 'new@town.example' });
    expect(hook.result.current.error).toBe(
      'Successor invited, but deactivating old.rao@town.example failed: update failed — use Deactivate in the Users table to finish.',
    );
    expect(hook.result.current.notice).toBeNull();
  });

  it('refuses a successor who is the leaver in another letter case before calling anything', async () => {
    const { hook } = setup();
    await handOffTo(hook, 'OLD.RAO@town.example');
    expect(calls.inviteUser).not.toHaveBeenCalled();
    expect(hook.result.current.error).toBe('the successor must be a different person than the outgoing RAO');
  });
});

describe('devices', () => {
  const device = { id: 'd1', label: 'Front desk', revoked: false };

  it('sends nothing for an unchanged or empty name, a declined prompt or a device already signed out', async () => {
    const { hook } = setup(() => false);
    await act(() => hook.result.current.slice.renameDevice(device, '  Front desk '));
    await act(() => hook.result.current.slice.renameDevice(device, '   '));
    await act(() => hook.result.current.slice.revokeDevice(device));
    await act(() => hook.result.current.slice.revokeDevice({ ...device, revoked: true }));
    expect(calls.renameDevice).not.toHaveBeenCalled();
    expect(calls.revokeDevice).not.toHaveBeenCalled();
  });

  it('asks before signing a device out and reports it', async () => {
    const asked: string[] = [];
    calls.revokeDevice.mockResolvedValue({ data: '{}' });
    const { hook } = setup((q) => (asked.push(q), true));
    await act(() => hook.result.current.slice.revokeDevice({ id: 'd2', label: null, revoked: null }));
    expect(asked).toEqual(['Sign out "(unnamed)"? It loses access within about an hour and can be set up again later.']);
    expect(calls.revokeDevice).toHaveBeenCalledWith({ deviceId: 'd2' });
    expect(hook.result.current.notice).toBe('Revoked "(unnamed)". Its refresh family dies at the next rotation.');
  });
});
