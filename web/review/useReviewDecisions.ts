// The single-file decisions and hints a review screen offers, with the shared-device
// step-up before releasing or withholding; every write goes through the screen's `run`.
// It also wires a review card to them, so every screen's cards decide alike.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { WriteState } from '../data/loadAndWrite';
import type { MemberDirectory } from '../kit/labels';
import { isKioskShared, kioskStepUpRequirement, stepUpActionFor, type GuardedAction, type StepUpReason } from '../session/sharedDevice';
import type { FileReviewCardProps, RunningHint, WithholdForm } from './FileReviewCard';
import {
  dismissFileSuggestion,
  findPersonalInfo,
  startRescan,
  suggestExemptions,
  transitionFile,
  type DispositionArgs,
  type ExemptionChoice,
  type ReviewViewer,
} from './reviewData';
import { focusElement } from '../kit';
import {
  deptLabelOf,
  fileDecisionBadge,
  PENDING_REVIEW,
  priorDecisionsFor,
  type BlackOutPairs,
  type FileMove,
  type ExemptionSuggestionView,
  type PiiSuggestionView,
  type PriorDecision,
  type QueueContext,
  type ReviewFile,
} from './reviewQueue';

export interface PendingStepUp {
  action: GuardedAction;
  reasons: StepUpReason[];
  proceed: () => Promise<void>;
}

/** What a screen has read that every review card shows. */
export interface ReviewCardSource {
  context: QueueContext;
  pool: ReadonlyMap<string, readonly PriorDecision[]>;
  pii: ReadonlyMap<string, PiiSuggestionView>;
  exemption: ReadonlyMap<string, ExemptionSuggestionView>;
  exemptionOptions: readonly ExemptionChoice[];
  members: MemberDirectory;
  /** The agency's time zone, where the screen reads it. */
  zone?: string;
  /** Blacked-out copies and their originals, where the screen reads them. */
  pairs?: BlackOutPairs;
}

/** The screen's own state a review card reads and changes. */
export interface ReviewCardScreen {
  source: ReviewCardSource;
  viewer: ReviewViewer;
  busy: boolean;
  selected: ReadonlySet<string>;
  onSelect: (fileId: string, on: boolean) => void;
  onPreview: (row: ReviewFile) => void;
  requestLabel: (requestId: string) => string;
}

/** A review card's props, less how the screen marks and selects it. */
export type ReviewCardProps = Omit<FileReviewCardProps, 'tone' | 'selectable'>;

/** What a single decision says when it is saved. */
export function decisionDoneText(fileName: string, to: FileMove): string {
  return to === PENDING_REVIEW ? `${fileName} is back in review.` : `${fileName}: ${fileDecisionBadge(to).label}.`;
}

/**
 * A list of review cards that draws only those in view: it knows the card after a file's
 * even when that card is not drawn, and brings a card into view before focusing it.
 */
export interface CardOrder {
  /** The card after this file's in the list; undefined when the file is not in it or is its last. */
  after: (fileId: string) => string | undefined;
  /** Draws the file's card, scrolls it into view and focuses it; false when the file is not in the list. */
  focus: (fileId: string) => boolean;
}

const cardOf = (fileId: string) => Array.from(document.querySelectorAll<HTMLElement>('article.rv-card[data-file-id]')).find((c) => c.dataset.fileId === fileId);

/** The review card drawn after this file's (else the one before it), which a decision leaves focus on. */
function neighbourCard(fileId: string): string | undefined {
  const cards = Array.from(document.querySelectorAll<HTMLElement>('article.rv-card[data-file-id]'));
  const at = cards.findIndex((c) => c.dataset.fileId === fileId);
  if (at < 0) return undefined;
  return (cards[at + 1] ?? cards[at - 1])?.dataset.fileId;
}

/** `order`: the screen's windowed list of cards, when it has one. */
export function useReviewDecisions(run: WriteState['run'], order?: CardOrder) {
  const [form, setForm] = useState<WithholdForm | undefined>();
  // read when a decision is through, so it knows the list as it is then
  const orderNow = useRef(order);
  useEffect(() => {
    orderNow.current = order;
  });
  const [running, setRunning] = useState<{ fileId: string; hint: RunningHint } | undefined>();
  const [stepUp, setStepUp] = useState<PendingStepUp | undefined>();

  // clearing and withholding on a shared device ask the step-up first, for one file or many
  const guarded = useCallback(async (to: FileMove, write: () => Promise<void>) => {
    // keeping a blacked-out copy releases it again, so it asks what clearing asks
    const action = stepUpActionFor(to === 'redacted' || to === 'locked_internal' ? 'cleared' : to);
    const need = kioskStepUpRequirement(action, isKioskShared());
    if (need.required && action) {
      setStepUp({ action, reasons: need.reasons, proceed: write });
      return;
    }
    await write();
  }, []);

  const dispositionFile = useCallback(
    async (row: ReviewFile, to: FileMove, extra: DispositionArgs = {}) =>
      guarded(to, async () => {
        // the card leaves the list once decided: focus goes on to the card after it (or before it, at the end)
        const next = orderNow.current?.after(row.id) ?? neighbourCard(row.id);
        const ok = await run(() => transitionFile(row.id, to, extra, row.state ?? undefined), {
          reloadAfterFailure: true,
          doneText: decisionDoneText(row.name, to),
          at: row.id,
        });
        if (ok) {
          setForm(undefined);
          if (next !== undefined && orderNow.current?.focus(next) !== true) {
            const card = cardOf(next);
            if (card !== undefined) focusElement(card, { preventScroll: false });
          }
        }
      }),
    [run, guarded],
  );

  const hint = useCallback(
    async (row: ReviewFile, which: RunningHint, work: () => Promise<void>) => {
      setRunning({ fileId: row.id, hint: which });
      try {
        await run(work, { reloadAfterFailure: true, at: row.id });
      } finally {
        setRunning(undefined);
      }
    },
    [run],
  );

  const cardProps = (row: ReviewFile, screen: ReviewCardScreen): ReviewCardProps => {
    const { source } = screen;
    return {
      row,
      request: source.context.requests.get(row.requestId),
      deptLabel: deptLabelOf(row, source.context),
      selected: screen.selected.has(row.id),
      onSelect: (on) => screen.onSelect(row.id, on),
      viewer: screen.viewer,
      pii: source.pii.get(row.id),
      exemption: source.exemption.get(row.id),
      prior: priorDecisionsFor(row, source.pool),
      priorRequestLabel: screen.requestLabel,
      exemptionOptions: source.exemptionOptions,
      members: source.members,
      zone: source.zone,
      copy: source.pairs?.copyOf.get(row.id),
      original: source.pairs?.originalOf.get(row.id),
      form: form?.fileId === row.id ? form : undefined,
      busy: screen.busy,
      running: running?.fileId === row.id ? running.hint : undefined,
      onPreview: () => screen.onPreview(row),
      onDispose: (to, extra) => void dispositionFile(row, to, extra),
      onOpenForm: (ticked) => setForm({ fileId: row.id, ticked, other: '' }),
      onFormChange: setForm,
      onFindPii: () => void hint(row, 'pii', () => findPersonalInfo(row.requestId, row.id)),
      onSuggestExemptions: () => void hint(row, 'exemption', () => suggestExemptions(row.requestId, row.id, source.exemptionOptions)),
      onDismissSuggestion: (id) => void run(() => dismissFileSuggestion(id), { reloadAfterFailure: true, at: row.id }),
      onRescan: () => void hint(row, 'rescan', () => startRescan(row.id)),
      // the chips write the tag themselves; the screen then reloads, or shows the refusal after reloading
      onFlagsChanged: () => void run(async () => undefined, { at: row.id }),
      onFlagError: (message) => void run(() => Promise.reject(new Error(message)), { reloadAfterFailure: true, at: row.id }),
    };
  };

  return { stepUp, setStepUp, guarded, cardProps, dispositionFile };
}
