// The users, devices, coverage and turnover sections of the administration page. They
// read the controller's lists and call its actions; nothing here talks to the service.
import { Fragment, useId, useMemo, useState, type KeyboardEvent } from 'react';
import type { DeadlineLight } from '../../deadlines/calendar';
import type { DeadlineItem, DeadlineRollup } from '../../deadlines/rollup';
import { Banner, DoneBanner, ErrorBanner, FormField, InfoTip, RequiredMark, ScrollTable, StatusPill, ToggleSwitch } from '../../kit';
import { ASSIGNABLE_ROLES, actorLabel, roleLabel, type MemberDirectory } from '../../kit/labels';
import type { AdminDevice, AdminLists, AdminMember, AdminSectionKey } from '../controller/sections';
import { COVERAGE_FORM, devicePlace, memberPlace, type MembersSlice } from './useMembersSlice';
import {
  ROLE_DESCRIPTIONS,
  coverageOverlaps,
  deviceLabel,
  isSharedComputer,
  memberStatusText,
  orderDevices,
  pastCoverageNote,
  pastRules,
  personLabel,
  scopeText,
} from './rules';
import './members.css';
import { LIGHT_WORDS } from '../../deadlines/lightWords';
import { useAgencyToday } from '../../data/useAgencyToday';

/** What the sections read of the controller. */
export type MembersController = MembersSlice &
  Pick<AdminLists, 'depts' | 'members' | 'devices' | 'coverage' | 'me' | 'raoMembers'> & {
    busy: Readonly<Record<AdminSectionKey, boolean>>;
    /** The section's last refusal and result, and the place (a member's row) they belong to. */
    error: string | null;
    notice: string | null;
    messageAt: string | undefined;
  };

export type TurnoverController = MembersController & {
  openItems: readonly DeadlineItem[];
  openCounts: DeadlineRollup['counts'];
};

function directoryOf(members: readonly AdminMember[]): MemberDirectory {
  return new Map(members.map((m) => [m.userId, { displayName: m.displayName, email: m.email }]));
}

function SectionHeader({ id, title, lede }: { id: string; title: string; lede: string }) {
  return (
    <header className="am-head">
      <h2 id={id} className="am-title">
        {title}
      </h2>
      <p className="am-lede">{lede}</p>
    </header>
  );
}

function DeptChecks({
  legend,
  ctl,
  chosen,
  onChange,
  disabled,
}: {
  legend: string;
  ctl: MembersController;
  chosen: ReadonlySet<string>;
  onChange: (next: ReadonlySet<string>) => void;
  disabled: boolean;
}) {
  if (ctl.depts.length === 0) return null;
  return (
    <fieldset className="am-checks">
      <legend className="field-label">{legend}</legend>
      {ctl.depts.map((d) => (
        <label key={d.id} className="am-check">
          <input type="checkbox" checked={chosen.has(d.id)} disabled={disabled} onChange={() => onChange(ctl.toggle(chosen, d.id))} />
          {d.name}
        </label>
      ))}
    </fieldset>
  );
}

/** An address that may wrap after its @, where a narrow column needs it to. */
function emailWithBreak(email: string) {
  const at = email.indexOf('@');
  if (at < 0) return email;
  return (
    <>
      {email.slice(0, at + 1)}
      <wbr />
      {email.slice(at + 1)}
    </>
  );
}

export function UsersTable({ ctl, inviteOpen, onToggleInvite }: { ctl: MembersController; inviteOpen: boolean; onToggleInvite?: () => void }) {
  const busy = ctl.busy.users;
  const headId = useId();
  const rowNotice = useMemo(() => (ctl.notice === null ? null : { text: ctl.notice }), [ctl.notice]);
  return (
    <section className="card card-pad am-card" aria-labelledby={headId}>
      <div className="am-head-row">
        <SectionHeader id={headId} title="Users" lede="Everyone with access to your account, and what they can do." />
        {onToggleInvite !== undefined && (
          <button type="button" className="btn btn-primary" aria-expanded={inviteOpen} onClick={onToggleInvite}>
            {inviteOpen ? 'Close invite' : 'Invite a user'}
          </button>
        )}
      </div>
      <ScrollTable label="Users table" reflow>
        <table className="ledger am-table" aria-label="Users">
          <thead>
            <tr>
              <th scope="col">User</th>
              <th scope="col">Roles</th>
              <th scope="col">Departments</th>
              <th scope="col">Status</th>
              <th scope="col">Email</th>
              <th scope="col">Daily digest</th>
              <th scope="col">
                <span className="sr-only">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {ctl.members.map((m) => (
              <Fragment key={m.id}>
                <tr data-status={m.status}>
                  <td className="am-user">
                    {m.displayName.trim() !== '' && <>{m.displayName} · </>}
                    <span className="mono">{emailWithBreak(m.email)}</span>
                  </td>
                  <td data-label="Roles">{m.roles.map(roleLabel).join(', ')}</td>
                  <td data-label="Departments">{scopeText(m.deptScope, ctl.depts)}</td>
                  <td data-label="Status">{memberStatusText(m.status)}</td>
                  <td data-label="Email">
                    <ToggleSwitch
                      label="Email notifications"
                      labelHidden
                      checked={m.emailNotifications}
                      disabled={busy}
                      onChange={() => void ctl.setMemberEmailPref(m)}
                    />
                  </td>
                  <td data-label="Daily digest">
                    <ToggleSwitch
                      label="Daily morning digest"
                      labelHidden
                      checked={m.morningDigest}
                      disabled={busy}
                      onChange={() => void ctl.setMemberDigest(m)}
                    />
                  </td>
                  <td>
                    <div className="am-actions">
                      <MemberActions ctl={ctl} member={m} busy={busy} />
                    </div>
                  </td>
                </tr>
                {ctl.messageAt === memberPlace(m.id) && (ctl.error !== null || ctl.notice !== null) && (
                  // what this member's change answered, under their row
                  <tr className="am-said-row">
                    <td colSpan={7}>
                      <ErrorBanner text={ctl.error} title="Something went wrong" />
                      <DoneBanner done={rowNotice} />
                    </td>
                  </tr>
                )}
              </Fragment>
            ))}
          </tbody>
        </table>
      </ScrollTable>
      <p className="am-note">
        Deactivating someone removes their access — it takes effect within about an hour. Their row stays for the record; people are never erased from the
        history.
      </p>
    </section>
  );
}

function MemberActions({ ctl, member, busy }: { ctl: MembersController; member: AdminMember; busy: boolean }) {
  if (ctl.me !== undefined && member.userId === ctl.me) return <span className="muted">you</span>;
  if (member.status === 'deactivated')
    return (
      <button type="button" className="btn btn-sm" disabled={busy} onClick={() => void ctl.setMemberStatus(member, 'active')}>
        Reactivate
      </button>
    );
  if (member.status === 'invited')
    return (
      <>
        <button type="button" className="btn btn-sm" disabled={busy} title="Re-send the temporary password" onClick={() => void ctl.resendInvite(member)}>
          Resend invite
        </button>
        <button type="button" className="btn btn-sm btn-danger-quiet" disabled={busy} onClick={() => void ctl.setMemberStatus(member, 'deactivated')}>
          Revoke
        </button>
      </>
    );
  return (
    <button type="button" className="btn btn-sm btn-danger-quiet" disabled={busy} onClick={() => void ctl.setMemberStatus(member, 'deactivated')}>
      Deactivate
    </button>
  );
}

export function InvitePanel({ ctl }: { ctl: MembersController }) {
  const busy = ctl.busy.users;
  const headId = useId();
  const canSend = ctl.invEmail.trim() !== '' && ctl.invRoles.size > 0 && !busy;
  return (
    <section className="card card-pad am-card" aria-labelledby={headId}>
      <SectionHeader id={headId} title="Invite a user" lede="Send someone a sign-in invitation and choose what they can do." />
      <form
        className="am-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (canSend) void ctl.invite();
        }}
      >
        <FormField label="Email">
          <input type="email" required value={ctl.invEmail} disabled={busy} onChange={(e) => ctl.setInvEmail(e.currentTarget.value)} />
        </FormField>
        <FormField label="Display name">
          <input type="text" value={ctl.invName} disabled={busy} onChange={(e) => ctl.setInvName(e.currentTarget.value)} />
        </FormField>
        <fieldset className="am-checks">
          <legend className="field-label">
            Roles
            <RequiredMark />
          </legend>
          {ASSIGNABLE_ROLES.map((role) => (
            <label key={role} className="am-check am-role">
              <input type="checkbox" checked={ctl.invRoles.has(role)} disabled={busy} onChange={() => ctl.setInvRoles(ctl.toggle(ctl.invRoles, role))} />
              <span>
                <span className="am-role-name">{roleLabel(role)}</span>
                <span className="field-hint">{ROLE_DESCRIPTIONS[role]}</span>
              </span>
            </label>
          ))}
        </fieldset>
        <DeptChecks
          legend="Department access (none = all departments, where the role allows)"
          ctl={ctl}
          chosen={ctl.invScope}
          onChange={ctl.setInvScope}
          disabled={busy}
        />
        <div>
          <button type="submit" className="btn btn-primary" disabled={!canSend}>
            Send invitation
          </button>
        </div>
      </form>
    </section>
  );
}

export function UsersSection({ ctl }: { ctl: MembersController }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="am-section">
      <UsersTable ctl={ctl} inviteOpen={open} onToggleInvite={() => setOpen((o) => !o)} />
      {open && <InvitePanel ctl={ctl} />}
    </div>
  );
}

function DeviceRow({ ctl, device, directory }: { ctl: MembersController; device: AdminDevice; directory: MemberDirectory }) {
  const [editing, setEditing] = useState<string | null>(null);
  const busy = ctl.busy.devices;
  const said = useMemo(() => (ctl.notice === null ? null : { text: ctl.notice }), [ctl.notice]);
  const label = deviceLabel(device);
  const revoked = device.revoked === true;
  const setBy = device.registeredBy ?? '';
  const save = () => {
    if (editing === null) return;
    const next = editing;
    setEditing(null);
    void ctl.renameDevice(device, next);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      save();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      setEditing(null);
    }
  };
  const revokedTitle = (() => {
    const at = device.revokedAt ?? '';
    if (at === '') return 'Signed out';
    const by = device.revokedBy ?? '';
    return `Signed out ${at.slice(0, 10)}${by !== '' ? ` by ${actorLabel(by, directory)}` : ''}`;
  })();
  return (
    <>
      <tr className={revoked ? 'am-dimmed' : undefined}>
        <td>
          {editing !== null ? (
            <input
              type="text"
              aria-label="Device name"
              value={editing}
              disabled={busy}
              autoFocus
              onChange={(e) => setEditing(e.currentTarget.value)}
              onKeyDown={onKey}
            />
          ) : (
            <span className="mono">{label}</span>
          )}
          {isSharedComputer(device) && (
            <span className="am-tag">
              Shared computer{' '}
              <InfoTip label="About shared computers">
                This computer is used by more than one person. Before sensitive actions like releasing or withholding files, the user is asked to sign in again.
              </InfoTip>
            </span>
          )}
        </td>
        <td title={setBy !== '' ? setBy : undefined}>{setBy !== '' ? actorLabel(setBy, directory) : '—'}</td>
        <td>{device.lastSeen != null && device.lastSeen !== '' ? device.lastSeen.slice(0, 10) : '—'}</td>
        <td>{revoked ? <span title={revokedTitle}>Signed out</span> : 'Active'}</td>
        <td>
          <div className="am-actions">
            {revoked ? (
              '—'
            ) : editing !== null ? (
              <button type="button" className="btn btn-sm btn-primary" disabled={busy} onClick={save}>
                Save
              </button>
            ) : (
              <>
                <button type="button" className="btn btn-sm" disabled={busy} title="Rename this device" onClick={() => setEditing(device.label ?? '')}>
                  Rename
                </button>
                <button
                  type="button"
                  className="btn btn-sm btn-danger-quiet"
                  disabled={busy}
                  title="Sign out this device"
                  onClick={() => void ctl.revokeDevice(device)}
                >
                  Sign out
                </button>
              </>
            )}
          </div>
        </td>
      </tr>
      {ctl.messageAt === devicePlace(device.id) && (ctl.error !== null || ctl.notice !== null) && (
        // what renaming or signing out this device answered, under its row
        <tr className="am-said-row">
          <td colSpan={5}>
            <ErrorBanner text={ctl.error} title="Something went wrong" />
            <DoneBanner done={said} />
          </td>
        </tr>
      )}
    </>
  );
}

export function DevicesCard({ ctl }: { ctl: MembersController }) {
  const headId = useId();
  const directory = directoryOf(ctl.members);
  const devices = orderDevices(ctl.devices);
  return (
    <section className="card card-pad am-card" aria-labelledby={headId}>
      <SectionHeader id={headId} title="Devices" lede="Computers and apps that are signed in to your account." />
      {devices.length === 0 ? (
        <div className="am-empty">
          <p className="am-empty-title">No devices yet</p>
          <p className="muted">A computer shows up here the first time someone signs in from the desktop app or a front-desk browser.</p>
        </div>
      ) : (
        <ScrollTable label="Devices table">
          <table className="ledger am-table" aria-label="Devices">
            <thead>
              <tr>
                <th scope="col">Device</th>
                <th scope="col">Set up by</th>
                <th scope="col">Last used</th>
                <th scope="col">Status</th>
                <th scope="col">
                  <span className="sr-only">Actions</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {devices.map((d) => (
                <DeviceRow key={d.id} ctl={ctl} device={d} directory={directory} />
              ))}
            </tbody>
          </table>
        </ScrollTable>
      )}
      <p className="am-note">
        Signing out a device blocks it within about an hour. It can be set up again later. A shared computer asks the user to sign in again before sensitive
        actions like releasing or withholding files.
      </p>
    </section>
  );
}

export const DevicesSection = DevicesCard;

const LIGHTS: readonly Exclude<DeadlineLight, 'neutral'>[] = ['over', 'warn', 'ok'];

export function TurnoverCard({ ctl }: { ctl: TurnoverController }) {
  const headId = useId();
  const busy = ctl.busy.turnover;
  const canRun = ctl.turnPredecessorId !== '' && ctl.turnSuccEmail.trim() !== '' && !busy;
  return (
    <section className="card card-pad am-card" aria-labelledby={headId}>
      <SectionHeader
        id={headId}
        title="Hand off to a new Records Access Officer"
        lede="Records Access Officer leaving? Hand a successor the keys in one step — they sign in to the same to-do list, so nothing falls through the gap."
      />
      <p className="am-note">The successor is invited first; the person leaving is only signed out once that succeeds.</p>
      {ctl.raoMembers.length === 0 ? (
        <p className="am-empty">
          No other active Records Access Officer to hand off to. Invite one with the <strong>Records Access Officer</strong> role under Users &amp; roles, or
          assign the role to an existing person.
        </p>
      ) : (
        <form
          className="am-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (canRun) void ctl.runTurnover();
          }}
        >
          <FormField label="Person leaving">
            <select value={ctl.turnPredecessorId} disabled={busy} onChange={(e) => ctl.setTurnPredecessorId(e.currentTarget.value)}>
              <option value="">choose…</option>
              {ctl.raoMembers.map((m) => (
                <option key={m.id} value={m.id}>
                  {m.displayName.trim() !== '' ? `${m.displayName} (${m.email})` : m.email}
                </option>
              ))}
            </select>
          </FormField>
          <FormField label="Successor email">
            <input type="email" required value={ctl.turnSuccEmail} disabled={busy} onChange={(e) => ctl.setTurnSuccEmail(e.currentTarget.value)} />
          </FormField>
          <FormField label="Successor name">
            <input type="text" value={ctl.turnSuccName} disabled={busy} onChange={(e) => ctl.setTurnSuccName(e.currentTarget.value)} />
          </FormField>
          <DeptChecks
            legend="Successor department access (none = all departments)"
            ctl={ctl}
            chosen={ctl.turnScope}
            onChange={ctl.setTurnScope}
            disabled={busy}
          />
          <div>
            <button type="submit" className="btn btn-primary" disabled={!canRun}>
              Hand off
            </button>
          </div>
        </form>
      )}
      <p className="am-standing">
        <strong>Where everything stands</strong> — the open requests and deadlines the successor inherits (same view as the dashboard).
      </p>
      <ul className="am-counts" aria-label="Open items by clock state">
        {LIGHTS.map((light) => (
          <li key={light}>
            <StatusPill state={light} label={LIGHT_WORDS[light]} /> <span className="am-count">{ctl.openCounts[light]}</span>
          </li>
        ))}
      </ul>
      <ScrollTable label="Open requests and deadlines table">
        <table className="ledger am-table" aria-label="Open requests and deadlines">
          <thead>
            <tr>
              <th scope="col">Item</th>
              <th scope="col">Type</th>
              <th scope="col">Requester</th>
              <th scope="col">Statutory due</th>
              <th scope="col">Clock</th>
            </tr>
          </thead>
          <tbody>
            {ctl.openItems.length === 0 ? (
              <tr>
                <td colSpan={5}>Nothing open — a clean handoff.</td>
              </tr>
            ) : (
              ctl.openItems.map((item) => (
                <tr key={item.key} className={item.light === 'over' ? 'am-overdue' : undefined} data-light={item.light}>
                  <td className="mono">{item.displayId}</td>
                  <td>{item.kind === 'appeal' ? 'Appeal' : 'Request'}</td>
                  <td>{item.who}</td>
                  <td>{item.due ?? '—'}</td>
                  <td>
                    <StatusPill state={item.light} label={LIGHT_WORDS[item.light]} size="sm" />
                  </td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </ScrollTable>
    </section>
  );
}

export const TurnoverSection = TurnoverCard;

export function CoverageCard({ ctl, today: given }: { ctl: MembersController; today?: string }) {
  const agencyNow = useAgencyToday();
  const today = given ?? agencyNow;
  const headId = useId();
  const busy = ctl.busy.coverage;
  const formNotice = useMemo(() => (ctl.notice === null ? null : { text: ctl.notice }), [ctl.notice]);
  const overlaps = coverageOverlaps(ctl.coverage);
  const past = pastRules(ctl.coverage, today);
  const overlapping = new Set(overlaps.flatMap((o) => [o.a.id, o.b.id]));
  const pastIds = new Set(past.map((r) => r.id));
  const who = (userId: string) => personLabel(userId, ctl.members);
  const active = ctl.members.filter((m) => m.status === 'active');
  const canAdd = ctl.covAway !== '' && ctl.covDesignee !== '' && ctl.covFrom !== '' && ctl.covTo !== '' && !busy;
  const pastNote = pastCoverageNote(past.length);
  return (
    <section className="card card-pad am-card" aria-labelledby={headId}>
      <SectionHeader
        id={headId}
        title="Cover someone while they're away"
        lede="Send a person's reminders and daily digest to a stand-in for a set date range."
      />
      {overlaps.length > 0 && (
        <Banner tone="warn" title="Overlapping coverage">
          <p>Two rules redirect the same person on the same days — it's unclear who covers them. Remove or adjust one:</p>
          <ul>
            {overlaps.map((o) => (
              <li key={`${o.a.id}-${o.b.id}`}>
                {who(o.userId)} is covered twice from {o.overlapFrom} to {o.overlapTo} ({o.a.fromDate}–{o.a.toDate} and {o.b.fromDate}–{o.b.toDate}).
              </li>
            ))}
          </ul>
        </Banner>
      )}
      {past.length > 0 && (
        <Banner tone="info" title="Past coverage" live={false}>
          <p>
            {pastNote.lead}
            {pastNote.tail}
          </p>
          <ul>
            {past.map((r) => (
              <li key={r.id}>
                {who(r.userId)} · {r.fromDate} to {r.toDate} (ended {r.toDate}).
              </li>
            ))}
          </ul>
        </Banner>
      )}
      {ctl.coverage.length === 0 ? (
        <div className="am-empty">
          <p className="am-empty-title">No coverage set</p>
          <p className="muted">Reminders go to their usual owners. Add a rule below to redirect them while someone is away.</p>
        </div>
      ) : (
        <ul className="am-rules" aria-label="Coverage rules">
          {ctl.coverage.map((r) => (
            <li key={r.id} className="am-rule">
              <span className="mono">
                {who(r.userId)} → {who(r.designeeUserId)} · {r.fromDate} to {r.toDate}
              </span>
              {overlapping.has(r.id) && <span className="am-flag am-flag-warn">overlaps</span>}
              {pastIds.has(r.id) && <span className="am-flag">past</span>}
              <button type="button" className="btn btn-sm btn-danger-quiet" disabled={busy} onClick={() => void ctl.deleteCoverage(r)}>
                remove
              </button>
            </li>
          ))}
        </ul>
      )}
      <form
        className="am-form am-form-row"
        onSubmit={(event) => {
          event.preventDefault();
          if (canAdd) void ctl.addCoverage();
        }}
      >
        <FormField label="Away">
          <select value={ctl.covAway} disabled={busy} onChange={(e) => ctl.setCovAway(e.currentTarget.value)}>
            <option value="">choose…</option>
            {active.map((m) => (
              <option key={m.id} value={m.userId}>
                {who(m.userId)}
              </option>
            ))}
          </select>
        </FormField>
        <FormField label="Covered by">
          <select value={ctl.covDesignee} disabled={busy} onChange={(e) => ctl.setCovDesignee(e.currentTarget.value)}>
            <option value="">choose…</option>
            {active
              .filter((m) => m.userId !== ctl.covAway)
              .map((m) => (
                <option key={m.id} value={m.userId}>
                  {who(m.userId)}
                </option>
              ))}
          </select>
        </FormField>
        <FormField label="From">
          <input type="date" value={ctl.covFrom} disabled={busy} onChange={(e) => ctl.setCovFrom(e.currentTarget.value)} />
        </FormField>
        <FormField label="To">
          <input type="date" value={ctl.covTo} disabled={busy} onChange={(e) => ctl.setCovTo(e.currentTarget.value)} />
        </FormField>
        <div>
          <button type="submit" className="btn btn-primary" disabled={!canAdd}>
            Add coverage
          </button>
        </div>
      </form>
      <ErrorBanner text={ctl.messageAt === COVERAGE_FORM ? ctl.error : null} title="Something went wrong" />
      <DoneBanner done={ctl.messageAt === COVERAGE_FORM ? formNotice : null} />
      <p className="am-note">
        While covered, the away person's reminders — and their daily morning digest — go to the stand-in (one hop, recorded on the delivery). Dates use your
        agency's time zone.
      </p>
    </section>
  );
}

export const CoverageSection = CoverageCard;
