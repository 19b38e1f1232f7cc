// The controller's members, invitation, device, turnover and coverage actions. Every
// action runs through the host's one section shape; the form state lives here.
import { useCallback, useState } from 'react';
import type { DeadlineItem } from '../../deadlines/rollup';
import { UserFacingError } from '../../kit/errors';
import type { AdminCoverage, AdminDevice, AdminMember, SectionHost } from '../controller/sections';
import {
  createCoverageRule,
  deleteCoverageRule,
  inviteMember,
  resendTemporaryPassword,
  retireMember,
  revokeDeviceAccess,
  saveDeviceLabel,
  setMembership,
} from './membersData';
import {
  coverageProblem,
  deviceLabel,
  inviteNotice,
  toggle,
  turnoverDeactivationFailed,
  turnoverNotice,
  turnoverProblem,
  turnoverStoppedAtSuccessor,
} from './rules';

export type MemberStatusChange = 'active' | 'deactivated';

/** Asked before a device is signed out; the shell answers it with a modal yes/no question. */
export type Confirm = (question: string) => boolean;

export interface MembersSlice {
  setMemberStatus: (member: AdminMember, status: MemberStatusChange) => Promise<void>;
  resendInvite: (member: AdminMember) => Promise<void>;
  setMemberEmailPref: (member: AdminMember) => Promise<void>;
  setMemberDigest: (member: AdminMember) => Promise<void>;
  invEmail: string;
  setInvEmail: (value: string) => void;
  invName: string;
  setInvName: (value: string) => void;
  invRoles: ReadonlySet<string>;
  setInvRoles: (value: ReadonlySet<string>) => void;
  invScope: ReadonlySet<string>;
  setInvScope: (value: ReadonlySet<string>) => void;
  invite: () => Promise<void>;
  toggle: <T>(set: ReadonlySet<T>, value: T) => Set<T>;
  renameDevice: (device: AdminDevice, label: string) => Promise<void>;
  revokeDevice: (device: AdminDevice) => Promise<void>;
  turnPredecessorId: string;
  setTurnPredecessorId: (value: string) => void;
  turnSuccEmail: string;
  setTurnSuccEmail: (value: string) => void;
  turnSuccName: string;
  setTurnSuccName: (value: string) => void;
  turnScope: ReadonlySet<string>;
  setTurnScope: (value: ReadonlySet<string>) => void;
  runTurnover: () => Promise<void>;
  covAway: string;
  setCovAway: (value: string) => void;
  covDesignee: string;
  setCovDesignee: (value: string) => void;
  covFrom: string;
  setCovFrom: (value: string) => void;
  covTo: string;
  setCovTo: (value: string) => void;
  addCoverage: () => Promise<void>;
  deleteCoverage: (rule: AdminCoverage) => Promise<void>;
}

const INITIAL_ROLES: ReadonlySet<string> = new Set(['rao']);
const NONE: ReadonlySet<string> = new Set();

/**
 * `openItems` are the controller's open requests and deadlines, counted in the turnover
 * notice; `confirm` defaults to the page's confirmation prompt.
 */
/** A member's row, where what its writes answer is said. */
/** The coverage form, under the list of rules. */
export const COVERAGE_FORM = 'coverage:form';

/** A device's row, where renaming or signing it out is answered. */
export const devicePlace = (deviceId: string) => `device:${deviceId}`;

export const memberPlace = (membershipId: string) => `member:${membershipId}`;

export function useMembersSlice(
  host: SectionHost,
  openItems: readonly DeadlineItem[] = [],
  confirm: Confirm = (question) => window.confirm(question),
): MembersSlice {
  const { run, lists, setError, setNotice } = host;
  const [invEmail, setInvEmail] = useState('');
  const [invName, setInvName] = useState('');
  const [invRoles, setInvRoles] = useState<ReadonlySet<string>>(INITIAL_ROLES);
  const [invScope, setInvScope] = useState<ReadonlySet<string>>(NONE);
  const [turnPredecessorId, setTurnPredecessorId] = useState('');
  const [turnSuccEmail, setTurnSuccEmail] = useState('');
  const [turnSuccName, setTurnSuccName] = useState('');
  const [turnScope, setTurnScope] = useState<ReadonlySet<string>>(NONE);
  const [covAway, setCovAway] = useState('');
  const [covDesignee, setCovDesignee] = useState('');
  const [covFrom, setCovFrom] = useState('');
  const [covTo, setCovTo] = useState('');

  const setMemberStatus = useCallback(
    async (member: AdminMember, status: MemberStatusChange) => {
      // the row's button changes (Deactivate to Reactivate): its result is said under the row
      await run('users', () => setMembership({ membershipId: member.id, status }), {
        fallback: 'update failed',
        at: memberPlace(member.id),
        notice: status === 'active' ? `Reactivated ${member.email}.` : `Signed out ${member.email}.`,
      });
    },
    [run],
  );
  const setMemberEmailPref = useCallback(
    async (member: AdminMember) => {
      await run('users', () => setMembership({ membershipId: member.id, emailNotifications: !member.emailNotifications }), {
        fallback: 'update failed',
        at: memberPlace(member.id),
      });
    },
    [run],
  );
  const setMemberDigest = useCallback(
    async (member: AdminMember) => {
      await run('users', () => setMembership({ membershipId: member.id, morningDigest: !member.morningDigest }), {
        fallback: 'update failed',
        at: memberPlace(member.id),
      });
    },
    [run],
  );

  const resendInvite = useCallback(
    async (member: AdminMember) => {
      await run('users', () => resendTemporaryPassword(member.email), {
        fallback: 'resend failed',
        at: memberPlace(member.id),
        notice: `Re-sent the temporary password to ${member.email} — valid 7 days from now.`,
      });
    },
    [run],
  );

  const invite = useCallback(async () => {
    const email = invEmail.trim();
    const name = invName.trim();
    let notice = '';
    const ok = await run(
      'users',
      async () => {
        const answer = await inviteMember({ email, ...(name !== '' ? { displayName: name } : {}), roles: [...invRoles], deptScope: [...invScope] });
        notice = inviteNotice(email, answer);
      },
      { fallback: 'invite failed', notice: '' },
    );
    if (!ok) return;
    setNotice(notice);
    setInvEmail('');
    setInvName('');
    setInvRoles(INITIAL_ROLES);
    setInvScope(NONE);
  }, [invEmail, invName, invRoles, invScope, run, setNotice]);

  const renameDevice = useCallback(
    async (device: AdminDevice, label: string) => {
      const next = label.trim();
      if (next === '' || next === (device.label ?? '')) return;
      await run('devices', () => saveDeviceLabel(device.id, next), {
        fallback: 'rename failed',
        at: devicePlace(device.id),
      });
    },
    [run],
  );

  const revokeDevice = useCallback(
    async (device: AdminDevice) => {
      if (device.revoked === true) return;
      const label = deviceLabel(device);
      if (!confirm(`Sign out "${label}"? It loses access within about an hour and can be set up again later.`)) return;
      await run('devices', () => revokeDeviceAccess(device.id), {
        fallback: 'revoke failed',
        at: devicePlace(device.id),
        notice: `Revoked "${label}". Its refresh family dies at the next rotation.`,
      });
    },
    [confirm, run],
  );

  const runTurnover = useCallback(async () => {
    const leaver = lists.members.find((m) => m.id === turnPredecessorId);
    const problem = turnoverProblem(leaver, turnSuccEmail, lists.me, lists.members);
    if (problem !== undefined || leaver === undefined) {
      setError(problem ?? null);
      return;
    }
    const successor = turnSuccEmail.trim();
    const name = turnSuccName.trim();
    let notice = '';
    const ok = await run(
      'turnover',
      async () => {
        const answer = await inviteMember({ email: successor, ...(name !== '' ? { displayName: name } : {}), roles: ['rao'], deptScope: [...turnScope] });
        if (answer.alreadyMember && answer.status === 'deactivated') throw new UserFacingError(turnoverStoppedAtSuccessor(successor, leaver.email));
        // only once the successor is in is the person leaving signed out
        // the leaver's open requests move to the successor in the same step that retires the leaver
        const retired = await retireMember(leaver.id, successor);
        if (retired.refused) throw new UserFacingError(turnoverDeactivationFailed(leaver.email, retired.message));
        notice = turnoverNotice(leaver.email, successor, answer, openItems.length);
      },
      { fallback: 'invite failed', notice: '' },
    );
    if (!ok) return;
    setNotice(notice);
    setTurnPredecessorId('');
    setTurnSuccEmail('');
    setTurnSuccName('');
    setTurnScope(NONE);
  }, [lists.members, lists.me, openItems.length, run, setError, setNotice, turnPredecessorId, turnScope, turnSuccEmail, turnSuccName]);

  const addCoverage = useCallback(async () => {
    if (covAway === '' || covDesignee === '' || covFrom === '' || covTo === '') return;
    const problem = coverageProblem(covAway, covDesignee, covFrom, covTo);
    if (problem !== undefined) {
      setError(problem, COVERAGE_FORM);
      return;
    }
    const ok = await run(
      'coverage',
      async () => {
        await createCoverageRule({ userId: covAway, designeeUserId: covDesignee, fromDate: covFrom, toDate: covTo });
      },
      // the form sits under the rules: what it answers is said under it
      { fallback: 'create failed', at: COVERAGE_FORM, notice: 'Coverage added.' },
    );
    if (!ok) return;
    setCovAway('');
    setCovDesignee('');
    setCovFrom('');
    setCovTo('');
  }, [covAway, covDesignee, covFrom, covTo, run, setError]);

  const deleteCoverage = useCallback(
    async (rule: AdminCoverage) => {
      // the rule's row leaves the list: its result is said over the section
      await run('coverage', () => deleteCoverageRule(rule.id), {
        fallback: 'delete failed',
        notice: 'Coverage removed.',
      });
    },
    [run],
  );

  return {
    setMemberStatus,
    resendInvite,
    setMemberEmailPref,
    setMemberDigest,
    invEmail,
    setInvEmail,
    invName,
    setInvName,
    invRoles,
    setInvRoles,
    invScope,
    setInvScope,
    invite,
    toggle,
    renameDevice,
    revokeDevice,
    turnPredecessorId,
    setTurnPredecessorId,
    turnSuccEmail,
    setTurnSuccEmail,
    turnSuccName,
    setTurnSuccName,
    turnScope,
    setTurnScope,
    runTurnover,
    covAway,
    setCovAway,
    covDesignee,
    setCovDesignee,
    covFrom,
    setCovFrom,
    covTo,
    setCovTo,
    addCoverage,
    deleteCoverage,
  };
}
