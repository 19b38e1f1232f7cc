import { Link } from 'react-router';
import { Banner } from '../../kit';
import { requestTestReminder } from '../../data/notificationPrefs';
import type { AdminController } from '../controller/useAdminController';
import { DepartmentsCard } from '../departments/DepartmentsCard';
import { InvitePanel, UsersTable } from '../members/MembersSections';
import { CustodyPanel } from '../settings/RoutingPanels';
import { EscalationPanel, RemindersPanel } from '../settings/RemindersPanels';
import { PortalPanel } from '../settings/PortalPanel';
import type { SetupStepId } from './setupProgress';

export type TestState = 'idle' | 'sending' | 'sent';

export interface SetupStepBodyProps {
  step: SetupStepId;
  admin: AdminController;
  testState: TestState;
  testError: string | null;
  onRunTest: (next: { state: TestState; error: string | null }) => void;
}

const LOADING = <p className="setup-note">Loading your settings…</p>;

/** The body of one set-up step: the administration screens that step needs. */
export function SetupStepBody({ step, admin, testState, testError, onRunTest }: SetupStepBodyProps) {
  const policy = admin.policy;
  switch (step) {
    case 'departments':
      return <DepartmentsCard ctl={admin} />;
    case 'users':
      return (
        <div className="am-section">
          <UsersTable ctl={admin} inviteOpen />
          <InvitePanel ctl={admin} />
        </div>
      );
    case 'records':
      return (
        <>
          <p className="setup-note">
            Open each department below and list the records it keeps. This is what makes routing accurate and lets the portal tell requesters up front which
            records you don't hold.
          </p>
          <DepartmentsCard ctl={admin} />
          <p className="setup-note setup-note-quiet">
            Bringing a big record schedule from a spreadsheet? Use <strong>Import from a spreadsheet</strong> below to upload the whole inventory at once
            instead of typing each series by hand.
          </p>
        </>
      );
    case 'custody':
      return (
        <>
          {policy !== undefined && <CustodyPanel admin={admin} policy={policy} />}
          <p className="setup-note">
            Bringing your own S3 bucket? The full BYO-S3 walkthrough — bucket, cross-account role, and connection test — lives in the Integrations panel.{' '}
            <Link to="/admin">Open Admin → Integrations →</Link>
          </p>
        </>
      );
    case 'reminders':
      return policy === undefined ? (
        LOADING
      ) : (
        <>
          <RemindersPanel admin={admin} policy={policy} />
          <EscalationPanel admin={admin} policy={policy} />
        </>
      );
    case 'portal':
      return policy === undefined ? LOADING : <PortalPanel admin={admin} policy={policy} />;
    case 'test':
      return <TestReminderStep state={testState} error={testError} onRun={onRunTest} />;
    case 'first-request':
      return (
        <>
          <p className="setup-note">
            The fastest way to see the whole flow is to log one request end to end — intake, routing to a department, response, and close. Do it with a real or
            practice request before go-live.
          </p>
          <p>
            <Link className="btn btn-primary" to="/intake">
              Log a request →
            </Link>
          </p>
          <p className="setup-note setup-note-quiet">
            Prefer to watch them come in on their own? Your public request portal is configured in the previous step — share its link and requests land in your
            queue automatically.
          </p>
        </>
      );
  }
}

function TestReminderStep({ state, error, onRun }: { state: TestState; error: string | null; onRun: SetupStepBodyProps['onRunTest'] }) {
  const run = async () => {
    onRun({ state: 'sending', error: null });
    try {
      await requestTestReminder();
      onRun({ state: 'sent', error: null });
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : '';
      onRun({ state: 'idle', error: message === '' ? 'Could not send the test reminder. Try again in a moment.' : message });
    }
  };
  return (
    <>
      <p className="setup-note">
        Send yourself a real deadline reminder right now, through the same email path a live alert uses. Check it arrives — and that it didn't land in spam —
        before you depend on it.
      </p>
      <p>
        <button type="button" className="btn btn-primary" disabled={state === 'sending'} onClick={() => void run()}>
          {state === 'sending' ? 'Sending…' : state === 'sent' ? 'Send another test' : 'Send a test reminder to me'}
        </button>
      </p>
      {state === 'sent' && (
        <Banner tone="info" title="Test reminder sent" className="stack">
          Check your inbox (and your spam folder). If it's in spam, add our sending address to your safe senders so real alerts get through.
        </Banner>
      )}
      {error !== null && (
        <Banner tone="over" title="Couldn't send the test" className="stack">
          {error}
        </Banner>
      )}
    </>
  );
}
