// The signed-in user's own notification settings: how they are told, quiet hours, a test
// reminder to their inbox, and the private calendar feed of their deadlines.
import { useCallback, useEffect, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import { loadMyMembership, type MyMembership } from '../data/directories';
import { useLoad, type ErrorReport } from '../data/loadAndWrite';
import { requestTestReminder, saveMyNotificationPrefs } from '../data/notificationPrefs';
import { notifyToastPrefsChanged } from '../desktop/toasts';
import { Banner, FormField, LiveMessage, StepHeader, ToggleSwitch } from '../kit';
import { friendlyError } from '../kit/errors';
import { CalendarFeedSection } from './CalendarFeedSection';
import { browserTimeZone, diffNotificationPrefs, toSettingsForm, validateQuietHours, type SettingsForm } from './notificationSettings';
import './notificationSettings.css';

type SaveState = { phase: 'idle'; error?: string } | { phase: 'saving' } | { phase: 'saved' };
type TestState = { phase: 'idle'; error?: string } | { phase: 'sending' } | { phase: 'sent' };

function SwitchRow({
  label,
  hint,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  hint: ReactNode;
  checked: boolean;
  disabled: boolean;
  onChange: (on: boolean) => void;
}) {
  const hintId = useId();
  // the switch is a label of its own, so the row is not another label around it
  return (
    <div className="field field-row ns-switch">
      <ToggleSwitch label={label} checked={checked} disabled={disabled} onChange={onChange} describedBy={hintId} />
      <span className="field-hint" id={hintId}>
        {hint}
      </span>
    </div>
  );
}

export function NotificationSettingsPage() {
  const [loadError, setLoadError] = useState<string | null>(null);
  const report = useMemo<ErrorReport>(() => ({ showError: (failure) => setLoadError(friendlyError(failure)), clearError: () => setLoadError(null) }), []);
  const { value: membership, loading, reload } = useLoad(loadMyMembership, report);
  const fallbackZone = useMemo(() => browserTimeZone(), []);
  const [form, setForm] = useState<SettingsForm | null>(null);
  const [save, setSave] = useState<SaveState>({ phase: 'idle' });
  const [test, setTest] = useState<TestState>({ phase: 'idle' });
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // each read of the membership refills the form
  useEffect(() => {
    setForm(membership ? toSettingsForm(membership, fallbackZone) : null);
  }, [membership, fallbackZone]);

  const saving = save.phase === 'saving';
  const problem = form === null ? undefined : validateQuietHours(form);

  const edit = (change: Partial<SettingsForm>) => {
    setForm((f) => (f === null ? f : { ...f, ...change }));
    setSave({ phase: 'idle' });
  };

  const onSave = useCallback(
    async (stored: MyMembership, current: SettingsForm) => {
      if (validateQuietHours(current) !== undefined) return;
      const changes = diffNotificationPrefs(stored, current);
      if (changes === undefined) {
        setSave({ phase: 'saved' });
        return;
      }
      setSave({ phase: 'saving' });
      try {
        await saveMyNotificationPrefs(changes);
        notifyToastPrefsChanged();
      } catch (failure) {
        if (live.current) setSave({ phase: 'idle', error: friendlyError(failure) });
        return;
      }
      await reload();
      if (live.current) setSave({ phase: 'saved' });
    },
    [reload],
  );

  const onTest = async () => {
    setTest({ phase: 'sending' });
    try {
      await requestTestReminder();
      if (live.current) setTest({ phase: 'sent' });
    } catch (failure) {
      if (live.current) setTest({ phase: 'idle', error: friendlyError(failure) });
    }
  };

  let body: ReactNode;
  if (loading && membership === undefined) {
    body = <p className="ns-note">Loading your settings…</p>;
  } else if (loadError !== null) {
    body = (
      <Banner tone="warn" title="Couldn't load your settings">
        {loadError}
      </Banner>
    );
  } else if (!membership || form === null) {
    body = (
      <Banner tone="info" title="Not available yet" live={false}>
        We couldn&apos;t find a membership for this account in this workspace yet. If you were just invited, try again in a moment.
      </Banner>
    );
  } else {
    body = (
      <>
        <section className="card card-pad ns-section" aria-labelledby="ns-how">
          <h2 id="ns-how" className="ns-heading">
            How you&apos;re notified
          </h2>
          <p className="ns-note">
            What needs you always shows on your Today page. Email and desktop pop-up notifications can each be turned off here for routine reminders. Desktop
            notifications only appear in the desktop app; turning them off still keeps the tray badge count accurate.
          </p>
          <SwitchRow
            label="Email reminders and updates"
            hint="Routine reminders and request updates by email."
            checked={form.emailNotifications}
            disabled={saving}
            onChange={(on) => edit({ emailNotifications: on })}
          />
          <SwitchRow
            label="Desktop pop-up notifications"
            hint="Pop-up toasts in the desktop app. Turning this off silences all desktop pop-ups, including statutory deadline alerts. Statutory alerts are exempt only from the quiet-hours window below, not from this switch."
            checked={form.desktopNotifications}
            disabled={saving}
            onChange={(on) => edit({ desktopNotifications: on })}
          />
          <SwitchRow
            label="Daily morning digest"
            hint="One email each morning summarizing what's due."
            checked={form.morningDigest}
            disabled={saving}
            onChange={(on) => edit({ morningDigest: on })}
          />
        </section>

        <section className="card card-pad ns-section" aria-labelledby="ns-quiet">
          <h2 id="ns-quiet" className="ns-heading">
            Quiet hours
          </h2>
          <p className="ns-note">
            Hold routine reminders during these hours each day. Statutory deadline alerts — a request coming due or overdue — always come through, even during
            quiet hours.
          </p>
          <div className="ns-switch">
            <ToggleSwitch label="Turn on quiet hours" checked={form.quietHoursEnabled} disabled={saving} onChange={(on) => edit({ quietHoursEnabled: on })} />
          </div>
          {form.quietHoursEnabled ? (
            <div className="field-row">
              <FormField label="From">
                <input type="time" value={form.quietHoursStart} disabled={saving} onChange={(e) => edit({ quietHoursStart: e.currentTarget.value })} />
              </FormField>
              <FormField label="Until">
                <input type="time" value={form.quietHoursEnd} disabled={saving} onChange={(e) => edit({ quietHoursEnd: e.currentTarget.value })} />
              </FormField>
              <FormField label="Time zone" hint="Quiet hours follow this zone.">
                <input
                  type="text"
                  value={form.quietHoursTz}
                  placeholder="America/New_York"
                  autoComplete="off"
                  spellCheck={false}
                  disabled={saving}
                  onChange={(e) => edit({ quietHoursTz: e.currentTarget.value })}
                />
              </FormField>
            </div>
          ) : null}
        </section>

        <div className="ns-save">
          <LiveMessage>
            {problem === undefined ? null : (
              <Banner tone="warn" title="Check your quiet hours">
                {problem}
              </Banner>
            )}
          </LiveMessage>
          {save.phase === 'idle' && save.error !== undefined ? (
            <Banner tone="warn" title="Couldn't save">
              {save.error}
            </Banner>
          ) : null}
          <div className="ns-actions">
            <button type="button" className="btn btn-primary" disabled={saving || problem !== undefined} onClick={() => void onSave(membership, form)}>
              {saving ? 'Saving…' : 'Save settings'}
            </button>
            <span role="status" className="ns-status">
              {save.phase === 'saved' ? 'Saved' : ''}
            </span>
          </div>
        </div>

        <section className="card card-pad ns-section" aria-labelledby="ns-test">
          <h2 id="ns-test" className="ns-heading">
            Send a test reminder
          </h2>
          <p className="ns-note">
            Send yourself one test reminder right now through the same email path real alerts use — the quickest way to confirm it lands in your inbox and not
            your spam folder.
          </p>
          {test.phase === 'idle' && test.error !== undefined ? (
            <Banner tone="warn" title="Couldn't send the test">
              {test.error}
            </Banner>
          ) : null}
          <div className="ns-actions">
            <button type="button" className="btn btn-quiet" disabled={test.phase === 'sending' || saving} onClick={() => void onTest()}>
              {test.phase === 'sending' ? 'Sending…' : 'Send test reminder'}
            </button>
            <span role="status" className="ns-status">
              {test.phase === 'sent' ? 'Sent — check your inbox.' : ''}
            </span>
          </div>
        </section>
      </>
    );
  }

  return (
    <div className="ns-page">
      <StepHeader
        kicker="Your settings"
        kickerTone="brass"
        title="Notification settings"
        lede="Choose how this account hears about your requests, set quiet hours when routine reminders should hold, send yourself a test reminder to confirm email is landing, and subscribe to your deadlines in your own calendar app."
      />
      {body}
      {loading && membership === undefined ? null : <CalendarFeedSection />}
    </div>
  );
}
