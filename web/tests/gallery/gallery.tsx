// A test fixture, not a product route: every kit component and frame style on
// one page, for screenshots and the accessibility check in Chromium.
import { Authenticator } from '@aws-amplify/ui-react';
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import {
  Banner,
  Breadcrumbs,
  DeadlineInstrument,
  EmptyState,
  FormField,
  InfoTip,
  ModalDialog,
  PhaseNav,
  ProgressBar,
  ScrollTable,
  StatusPill,
  StepHeader,
} from '../../kit';
import { SignInHeader } from '../../session/SignInHeader';

function Frame() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <a className="skip-link" href="#main-content">
        Skip to content
      </a>
      <header className="topbar">
        <div className="topbar-inner">
          <a className="wordmark mono" href="/dashboard">
            Ledg<span>rove</span>
          </a>
          <button
            type="button"
            className="topnav-toggle"
            aria-controls="primary-nav"
            aria-expanded={open}
            aria-label={open ? 'Hide navigation menu' : 'Show navigation menu'}
            onClick={() => setOpen(!open)}
          >
            <span className="topnav-bars" aria-hidden="true" />
            Menu
          </button>
          <nav id="primary-nav" className={open ? 'topnav is-open' : 'topnav'} aria-label="Primary">
            <a href="/dashboard">Home</a>
            <a href="/requests" className="active" aria-current="page">
              Requests
            </a>
            <a href="/appeals">Appeals</a>
            <a href="/reports">Reports</a>
          </nav>
          <a className="btn btn-primary btn-sm topbar-cta" href="/intake">
            New request
          </a>
          <div className="usermenu">
            <button type="button" className="usermenu-trigger" aria-haspopup="menu" aria-expanded="false">
              <span className="usermenu-avatar" aria-hidden="true">
                JO
              </span>
              <span className="usermenu-id mono">j.o-ward@townofgrove.gov</span>
              <span aria-hidden="true">▾</span>
            </button>
          </div>
        </div>
      </header>
      <nav className="subnav" aria-label="Requests sections">
        <a href="/requests" className="active">
          Log
        </a>
        <a href="/requests/campaigns">Campaigns</a>
        <a href="/requests/import">Import</a>
      </nav>
    </>
  );
}

function Gallery() {
  const [dialog, setDialog] = useState<'none' | 'one' | 'two'>('none');
  return (
    <div className="shell-root">
      <Frame />
      <main className="page" id="main-content" tabIndex={-1}>
        <Breadcrumbs items={[{ label: 'Requests', to: '/requests' }, { label: 'REQ-2025-0142' }]} />
        <StepHeader
          kicker="Kit gallery"
          kickerTone="brass"
          title="Interface kit"
          lede="Every shared component with its real classes, for screenshots and the accessibility check."
        />

        <section className="stack g-section" aria-labelledby="g-pills">
          <h2 id="g-pills">Pills and buttons</h2>
          <p>
            <StatusPill state="ok" label="On track" /> <StatusPill state="warn" label="Due soon" /> <StatusPill state="over" label="Overdue" />{' '}
            <StatusPill state="neutral" label="No clock" /> <StatusPill state="ok" label="Small" size="sm" />
          </p>
          <p style={{ display: 'flex', gap: '.5rem', flexWrap: 'wrap' }}>
            <button type="button" className="btn btn-primary">
              Send letter
            </button>
            <button type="button" className="btn btn-quiet">
              Save draft
            </button>
            <button type="button" className="btn btn-danger-quiet">
              Withhold file
            </button>
            <button type="button" className="btn btn-quiet btn-sm">
              Small
            </button>
            <button type="button" className="btn btn-primary" disabled>
              Disabled
            </button>
            <button type="button" className="btn btn-quiet" onClick={() => setDialog('one')}>
              Open dialog
            </button>
          </p>
          <p className="muted">
            Muted text with an <a href="/help">inline link</a> and a tip{' '}
            <InfoTip label="About business days" citation="Public Officers Law §89(3)(a)">
              Business days skip weekends and the agency's holidays.
            </InfoTip>{' '}
            and a warning tip{' '}
            <InfoTip label="About the extension" variant="warn" placement="bottom">
              An extension needs a stated reason.
            </InfoTip>
          </p>
        </section>

        <section className="stack g-section" aria-labelledby="g-banners">
          <h2 id="g-banners">Banners</h2>
          <Banner tone="over" icon="⚠" title="Couldn't save">
            This was changed by someone else while you were working. Refresh the page and try again.
          </Banner>
          <Banner
            tone="warn"
            icon="⚠"
            title="Two business days left"
            actions={
              <button type="button" className="btn btn-quiet btn-sm">
                Extend
              </button>
            }
          >
            The initial response is due on 2025-03-14.
          </Banner>
          <Banner tone="info" icon="ℹ" title="Scheduled maintenance">
            The service is read-only on Saturday from 02:00 to 04:00.
          </Banner>
          <Banner tone="ok" icon="✓" title="Letter sent" />
          <Banner tone="campaign" icon="◆" title="Part of a campaign">
            14 near-identical requests are grouped with this one.
          </Banner>
          <Banner tone="info" block>
            A block banner holds its content alone.
          </Banner>
        </section>

        <section className="stack g-section" aria-labelledby="g-clock">
          <h2 id="g-clock">Deadline instruments</h2>
          <div style={{ display: 'grid', gap: '1rem', gridTemplateColumns: 'repeat(auto-fit, minmax(14rem, 1fr))' }}>
            <DeadlineInstrument state="ok" big="12" unit="business days" dueDate="Due 2025-04-02" citation="POL §89(3)(a)" />
            <DeadlineInstrument state="warn" big="2" unit="business days" dueDate="Due 2025-03-14" />
            <DeadlineInstrument state="over" big="3" unit="days late" dueDate="Was due 2025-03-07" citation="POL §89(4)(a)" />
          </div>
          <DeadlineInstrument state="ok" big="20" unit="days" label="Appeal window" compact />
        </section>

        <section className="stack g-section" aria-labelledby="g-progress">
          <h2 id="g-progress">Progress and phases</h2>
          <ProgressBar label="Upload progress" value={0.62} tone="ok" valueText="62 percent" />
          <ProgressBar label="Review progress" value={3} max={4} tone="warn" />
          <ProgressBar label="Overdue share" value={1} max={4} tone="over" />
          <ProgressBar label="Extracting text" />
          <PhaseNav
            steps={[
              { id: 'intake', label: 'Intake' },
              { id: 'route', label: 'Route' },
              { id: 'review', label: 'Review' },
              { id: 'release', label: 'Release' },
            ]}
            currentId="review"
            doneIds={['intake', 'route']}
            onSelect={() => {}}
          />
          <PhaseNav
            steps={[
              { id: 'a', label: 'First' },
              { id: 'b', label: 'Second' },
              { id: 'c', label: 'Third' },
            ]}
            currentId="b"
            doneIds={['a']}
            compact
          />
        </section>

        <section className="stack g-section" aria-labelledby="g-table">
          <h2 id="g-table">Ledger table</h2>
          <ScrollTable label="Open requests">
            <table className="ledger">
              <thead>
                <tr>
                  <th scope="col">Request</th>
                  <th scope="col">Requester</th>
                  <th scope="col">Status</th>
                  <th scope="col" className="num">
                    Pages
                  </th>
                  <th scope="col">Due</th>
                </tr>
              </thead>
              <tbody>
                <tr className="row-over">
                  <td>
                    <a className="ledger-id" href="/requests/1">
                      REQ-2025-0142
                    </a>
                  </td>
                  <td>Dana Whitfield</td>
                  <td>
                    <StatusPill state="over" label="Overdue" size="sm" />
                  </td>
                  <td className="num">1,204</td>
                  <td className="mono">2025-03-07</td>
                </tr>
                <tr>
                  <td>
                    <a className="ledger-id" href="/requests/2">
                      REQ-2025-0143
                    </a>
                  </td>
                  <td>Grove Gazette</td>
                  <td>
                    <StatusPill state="warn" label="Due soon" size="sm" />
                  </td>
                  <td className="num">38</td>
                  <td className="mono">2025-03-14</td>
                </tr>
                <tr>
                  <td>
                    <a className="ledger-id" href="/requests/3">
                      REQ-2025-0144
                    </a>
                  </td>
                  <td>Marisol Ortega-Núñez</td>
                  <td>
                    <StatusPill state="ok" label="On track" size="sm" />
                  </td>
                  <td className="num">7</td>
                  <td className="mono">2025-04-02</td>
                </tr>
              </tbody>
            </table>
          </ScrollTable>
        </section>

        <section className="stack g-section card card-pad" aria-labelledby="g-form">
          <h2 id="g-form">Form fields</h2>
          <FormField label="Requester name" required hint="As written on the request">
            <input defaultValue="Dana Whitfield" />
          </FormField>
          <FormField label="Records described" error="Describe the records you are asking for.">
            <textarea aria-invalid="true" />
          </FormField>
          <div className="field-row">
            <FormField label="Received on">
              <input type="date" defaultValue="2025-03-03" />
            </FormField>
            <FormField label="Channel">
              <select defaultValue="email">
                <option value="email">E-mail</option>
                <option value="portal">Portal</option>
              </select>
            </FormField>
          </div>
        </section>

        <section className="stack card" aria-labelledby="g-empty">
          <h2 id="g-empty" className="sr-only">
            Empty state
          </h2>
          <EmptyState
            icon="▤"
            title="No requests waiting"
            body="New requests from the portal and the mailbox appear here."
            action={
              <a className="btn btn-quiet btn-sm" href="/intake">
                Log a request
              </a>
            }
          />
        </section>
      </main>
      <footer className="build-foot mono" aria-label="Build information">
        <span title="Local / unbuilt — no commit recorded">local</span>
        <span>build 0</span>
        <a href="/about">About</a>
      </footer>
      {dialog !== 'none' && (
        <ModalDialog title="Withhold this file?" onClose={() => setDialog('none')}>
          <p>Withheld files are left out of every release. You can reverse this later.</p>
          <FormField label="Reason">
            <select defaultValue="87-2-b">
              <option value="87-2-b">Unwarranted invasion of personal privacy</option>
              <option value="87-2-g">Inter- or intra-agency materials</option>
            </select>
          </FormField>
          <p style={{ display: 'flex', gap: '.5rem' }}>
            <button type="button" className="btn btn-danger-quiet" onClick={() => setDialog('two')}>
              Withhold
            </button>
            <button type="button" className="btn btn-quiet" onClick={() => setDialog('none')}>
              Cancel
            </button>
          </p>
          {dialog === 'two' && (
            <ModalDialog title="Confirm" onClose={() => setDialog('one')} className="modal-panel--narrow">
              <p>Are you sure?</p>
              <button type="button" className="btn btn-primary" onClick={() => setDialog('none')}>
                Yes, withhold
              </button>
            </ModalDialog>
          )}
        </ModalDialog>
      )}
    </div>
  );
}

function SignIn() {
  return (
    <Authenticator
      hideSignUp
      components={{
        Header: SignInHeader,
      }}
    >
      {() => <p>signed in</p>}
    </Authenticator>
  );
}

function Enrolment() {
  return (
    <div className="mfa-page">
      <main className="mfa-card" aria-labelledby="mfa-title">
        <header className="mfa-head">
          <p className="mfa-kicker">Security step</p>
          <h1 id="mfa-title">Set up two-factor sign-in</h1>
        </header>
        <ol className="mfa-steps">
          <li className="mfa-step">
            <h2 className="mfa-step-title">Scan with your authenticator</h2>
            <div className="mfa-qr">
              <svg width="180" height="180" role="img" aria-label="TOTP enrollment QR code">
                <rect width="180" height="180" fill="#fff" />
                <rect x="12" y="12" width="48" height="48" fill="#1c2733" />
                <rect x="120" y="12" width="48" height="48" fill="#1c2733" />
                <rect x="12" y="120" width="48" height="48" fill="#1c2733" />
              </svg>
            </div>
            <p className="muted">Can’t scan? Enter this key manually:</p>
            <code className="mfa-key">JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP</code>
          </li>
          <li className="mfa-step">
            <h2 className="mfa-step-title">Enter the 6-digit code</h2>
            <label className="field">
              <span className="field-label">
                Verification code <span className="field-hint">(from your app)</span>
              </span>
              <input className="mfa-code" inputMode="numeric" autoComplete="one-time-code" maxLength={6} />
            </label>
            <div className="mfa-actions">
              <button type="button" className="btn btn-primary">
                Verify &amp; continue
              </button>
              <button type="button" className="btn btn-quiet">
                Sign out
              </button>
            </div>
            <p>
              <span className="mfa-spinner" aria-hidden="true" /> Loading…
            </p>
          </li>
        </ol>
      </main>
    </div>
  );
}

const view = new URLSearchParams(location.search).get('view');
const container = document.getElementById('root');
if (!container) throw new Error('no #root');
createRoot(container).render(
  <StrictMode>
    <BrowserRouter>{view === 'signin' ? <SignIn /> : view === 'mfa' ? <Enrolment /> : <Gallery />}</BrowserRouter>
  </StrictMode>,
);
