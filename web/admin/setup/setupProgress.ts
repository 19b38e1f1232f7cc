// The guided set-up's steps and the progress kept on the tenant (`setupProgressJson`).
// Marking is the administrator's: a step that looks complete only prompts.
import { parsedJson } from '../../data/json';

export const SETUP_STEPS = [
  {
    id: 'departments',
    label: 'Departments',
    lede: 'Add the departments that hold records — each becomes a branch a request can be routed to.',
  },
  {
    id: 'users',
    label: 'Users',
    lede: 'Invite the people who will work requests — intake, department responders, reviewers, appeals.',
  },
  {
    id: 'records',
    label: 'Records inventory',
    lede: 'Note what each department keeps ("what records does this department hold?") so routing and deflection are accurate.',
  },
  {
    id: 'custody',
    label: 'File storage',
    lede: 'Where should uploaded files live — deleted a set time after each request closes (the default), kept long-term, or in your own S3 bucket?',
  },
  {
    id: 'reminders',
    label: 'Reminders & escalation',
    lede: 'Set how far ahead deadline reminders go out and who gets escalated when a deadline is missed.',
  },
  {
    id: 'portal',
    label: 'Public portal look',
    lede: 'Brand the public request portal — agency name, colors, rights statement — so it looks like yours.',
  },
  {
    id: 'test',
    label: 'Test a reminder',
    lede: 'Send yourself a test deadline reminder to confirm it lands in your inbox and not in spam.',
  },
  {
    id: 'first-request',
    label: 'First request',
    lede: 'Log your first FOIL request end to end — the fastest way to see the whole flow before go-live.',
  },
] as const;

export type SetupStepId = (typeof SETUP_STEPS)[number]['id'];

export interface SetupProgress {
  v: 1;
  completedSteps: string[];
  dismissedAt?: string;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function normaliseSteps(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  for (const entry of value) {
    if (typeof entry !== 'string') continue;
    const id = entry.trim();
    if (id !== '') seen.add(id);
  }
  return [...seen];
}

/** Stored progress as JSON text, a list of step ids or a record; anything unusable is no progress. */
export function parseSetupProgress(stored: unknown): SetupProgress {
  const value = parsedJson(stored);
  if (Array.isArray(value)) return { v: 1, completedSteps: normaliseSteps(value) };
  if (!isRecord(value)) return { v: 1, completedSteps: [] };
  const progress: SetupProgress = { v: 1, completedSteps: normaliseSteps(value.completedSteps) };
  if (typeof value.dismissedAt === 'string' && value.dismissedAt.trim() !== '') progress.dismissedAt = value.dismissedAt;
  return progress;
}

export function serializeSetupProgress(progress: SetupProgress): SetupProgress {
  return parseSetupProgress({ completedSteps: progress.completedSteps, dismissedAt: progress.dismissedAt });
}

export function isStepDone(progress: SetupProgress, id: string): boolean {
  return progress.completedSteps.includes(id);
}

export function markStepDone(progress: SetupProgress, id: string): SetupProgress {
  return isStepDone(progress, id) ? progress : { ...progress, completedSteps: [...progress.completedSteps, id] };
}

export function markStepNotDone(progress: SetupProgress, id: string): SetupProgress {
  return isStepDone(progress, id) ? { ...progress, completedSteps: progress.completedSteps.filter((step) => step !== id) } : progress;
}

export interface SetupCount {
  done: number;
  total: number;
  fraction: number;
}

/** Only the eight steps count; other ids kept in the progress do not. */
export function countSetupProgress(progress: SetupProgress): SetupCount {
  const total: number = SETUP_STEPS.length;
  const done = SETUP_STEPS.filter((step) => isStepDone(progress, step.id)).length;
  return { done, total, fraction: total === 0 ? 0 : done / total };
}

/** The step the page opens on: the first not completed, or the last when all are. */
export function openingStep(progress: SetupProgress): SetupStepId {
  const open = SETUP_STEPS.find((step) => !isStepDone(progress, step.id));
  return (open ?? SETUP_STEPS[SETUP_STEPS.length - 1]!).id;
}

export interface SetupFacts {
  departments: number;
  members: number;
  inventory: number;
  custodyMode: string | null | undefined;
  portalSlug: string | null | undefined;
}

/** Whether a step looks complete on its own (a prompt to mark it, never a mark). */
export function stepLooksComplete(id: SetupStepId, facts: SetupFacts): boolean {
  switch (id) {
    case 'departments':
      return facts.departments > 0;
    case 'users':
      return facts.members > 1;
    case 'records':
      return facts.inventory > 0;
    case 'custody':
      return typeof facts.custodyMode === 'string' && facts.custodyMode !== '';
    case 'portal':
      return typeof facts.portalSlug === 'string' && facts.portalSlug !== '';
    default:
      return false;
  }
}
