import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { Banner, ErrorBanner, PhaseNav, ProgressBar, StepHeader, useUnsavedWorkGuard } from '../../kit';
import { LEAVE_PAGE_QUESTION } from '../adminSections';
import { loadSetupProgress, saveSetupProgress } from '../../data/setupProgress';
import { useAdminController } from '../controller/useAdminController';
import '../settings/settings.css';
import { SetupStepBody, type TestState } from './SetupStepBody';
import {
  SETUP_STEPS,
  countSetupProgress,
  isStepDone,
  markStepDone,
  markStepNotDone,
  openingStep,
  stepLooksComplete,
  type SetupProgress,
  type SetupStepId,
} from './setupProgress';
import './setup.css';

const STILL_LOADING = 'Your progress is shown but not saved yet — the workspace is still loading. Try again in a moment.';
const EMPTY: SetupProgress = { v: 1, completedSteps: [] };

/** `/setup`: the guided set-up, one step at a time, with a controller of its own. */
export function SetupPage() {
  const admin = useAdminController();
  useUnsavedWorkGuard(admin.anyPolicyDirty, LEAVE_PAGE_QUESTION);
  const [progress, setProgress] = useState<SetupProgress>(EMPTY);
  const [loaded, setLoaded] = useState(false);
  const [current, setCurrent] = useState<SetupStepId>(SETUP_STEPS[0].id);
  const [saving, setSaving] = useState(0);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [test, setTest] = useState<{ state: TestState; error: string | null }>({ state: 'idle', error: null });
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    loadSetupProgress().then(
      (read) => {
        if (!live.current) return;
        setProgress(read);
        setCurrent(openingStep(read));
        setLoaded(true);
      },
      () => {
        if (live.current) setLoaded(true);
      },
    );
    return () => {
      live.current = false;
    };
  }, []);

  const tenantId = admin.tenant?.id;
  /** Shows the new progress at once, then stores it; true when it was stored. */
  const save = useCallback(
    async (next: SetupProgress): Promise<boolean> => {
      setProgress(next);
      setSaveError(null);
      if (tenantId === undefined) {
        setSaveError(STILL_LOADING);
        return false;
      }
      setSaving((n) => n + 1);
      try {
        await saveSetupProgress(tenantId, next);
        return true;
      } catch (failure) {
        const message = failure instanceof Error ? failure.message : '';
        if (live.current) setSaveError(message === '' ? 'Could not save your progress.' : message);
        return false;
      } finally {
        if (live.current) setSaving((n) => n - 1);
      }
    },
    [tenantId],
  );

  const select = (id: SetupStepId) => {
    setCurrent(id);
    setTest({ state: 'idle', error: null });
  };

  const index = SETUP_STEPS.findIndex((step) => step.id === current);
  const step = SETUP_STEPS[index]!;
  const last = index === SETUP_STEPS.length - 1;
  const done = isStepDone(progress, current);
  const count = countSetupProgress(progress);
  const allDone = count.done === count.total;
  const looksComplete = stepLooksComplete(current, {
    departments: admin.depts.length,
    members: admin.members.length,
    inventory: admin.inventory.length,
    custodyMode: admin.tenant?.custodyMode,
    portalSlug: admin.tenant?.portalSlug,
  });
  const markDisabled = !loaded || saving > 0;

  const next = async () => {
    if (!(await save(markStepDone(progress, current)))) return;
    if (!last) select(SETUP_STEPS[index + 1]!.id);
  };

  return (
    <div className="setup-page">
      <StepHeader
        kicker="Guided setup"
        kickerTone="brass"
        title="Get your agency ready"
        lede="Walk these steps in order and you'll be taking real requests in under an hour. Leave any time — your progress is saved and you'll pick up where you left off."
      />
      <div className="setup-progress stack">
        <ProgressBar
          label="Setup completion"
          value={count.fraction}
          tone={allDone ? 'ok' : 'neutral'}
          valueText={`${count.done} of ${count.total} steps done`}
        />
        <p className="setup-count">
          {count.done} of {count.total} steps done{saving > 0 ? ' · saving…' : ''}
        </p>
      </div>
      {allDone && (
        <Banner tone="info" title="You're ready to go live" className="stack">
          Every setup step is done. You can keep editing any of these any time from <Link to="/admin">Admin</Link>.
        </Banner>
      )}
      {saveError !== null && (
        <Banner tone="over" title="Couldn't save your progress" className="stack">
          {saveError}
        </Banner>
      )}
      <div className="setup-layout">
        <PhaseNav steps={SETUP_STEPS} currentId={current} doneIds={progress.completedSteps} onSelect={(id) => select(id as SetupStepId)} />
        <section className="setup-step card card-pad" aria-labelledby="setup-step-title">
          <p className="step-kicker mono step-kicker-faint">
            Step {index + 1} of {SETUP_STEPS.length}
          </p>
          <h2 className="setup-step-title" id="setup-step-title">
            {step.label}
          </h2>
          <p className="setup-step-lede">{step.lede}</p>
          <ErrorBanner text={admin.error} title="Something went wrong" className="stack" />
          <SetupStepBody step={current} admin={admin} testState={test.state} testError={test.error} onRunTest={setTest} />
          {looksComplete && !done && (
            <Banner tone="info" className="stack">
              This step looks complete — mark it done when you're happy with it.
            </Banner>
          )}
          <div className="setup-actions">
            <button type="button" className="btn btn-quiet" disabled={index === 0} onClick={() => select(SETUP_STEPS[index - 1]!.id)}>
              ← Back
            </button>
            <button
              type="button"
              className="btn btn-quiet"
              disabled={markDisabled}
              onClick={() => void save(done ? markStepNotDone(progress, current) : markStepDone(progress, current))}
            >
              {done ? 'Mark not done' : 'Mark done'}
            </button>
            <button type="button" className="btn btn-primary" disabled={markDisabled} onClick={() => void next()}>
              {last ? 'Finish setup ✓' : 'Done — next step →'}
            </button>
          </div>
        </section>
      </div>
    </div>
  );
}
