// What the review queue and a mailbox inbox show alike around their cards: who is
// looking, the notices over the cards, and the dialogs a card opens.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { DoneBanner, ErrorBanner, focusElement, useRowWindow, type RowWindow, type useErrorBanner } from '../kit';
import type { WriteState } from '../data/loadAndWrite';
import { StepUpDialog } from '../session/sharedDevice';
import { BlackOutDialog } from './blackOut/BlackOutDialog';
import { FilePreviewDialog } from './FilePreviewDialog';
import { DEFAULT_VIEWER, loadReviewViewer, type ExemptionChoice, type ReviewViewer } from './reviewData';
import type { RedactionKind, ReviewFile } from './reviewQueue';
import { BulkProgressBar, BulkSummaryBanner, type BulkDecision } from './useBulkDecision';
import type { CardOrder, PendingStepUp } from './useReviewDecisions';

export function useReviewViewer(): ReviewViewer {
  const [viewer, setViewer] = useState<ReviewViewer>(DEFAULT_VIEWER);
  useEffect(() => {
    let live = true;
    // a failure leaves the AI buttons hidden, re-checking and unpacking switched off, and the built-in preview types
    loadReviewViewer().then(
      (v) => live && setViewer(v),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return viewer;
}

export interface ReviewNoticesProps {
  /** A failure of the screen's own (a card's shows beside the card: `CardError`). */
  errorText: string | null;
  /** The last write's result (`useWrite`'s `done`), when it is not a card's (`QueueStatus`). */
  done?: { text: string } | null;
  bulk: Pick<BulkDecision, 'progress' | 'summary' | 'dismiss'>;
  stepUp: PendingStepUp | undefined;
  onStepUpDone: () => void;
}

/**
 * Where a review screen shows what its writes say: a card's refusal beside that card while
 * it is shown, the screen's own failures over the cards; a card's result in a status next
 * to the list (the card itself has usually left it, focus having moved on to the next).
 */
export function reviewMessages(
  errors: Pick<ReturnType<typeof useErrorBanner>, 'placedIn'>,
  done: { text: string; at?: string } | null,
  cardsShown: ReadonlySet<string>,
) {
  const placed = errors.placedIn((fileId) => cardsShown.has(fileId));
  return {
    screenError: placed.screenText,
    cardError: placed.textAt,
    screenDone: done?.at === undefined ? done : null,
    cardDone: done?.at === undefined ? null : done,
  };
}

/** A card's refusal, beside the card. */
export function CardError({ text }: { text: string | null }) {
  return <ErrorBanner text={text} title="Something went wrong" />;
}

/** The last decision's result, next to the list of cards. */
export function QueueStatus({ done }: { done: { text: string } | null }) {
  return <DoneBanner done={done} />;
}

/** The error, the bulk run's progress and summary, and the shared-device step-up when one is asked. */
export function ReviewNotices({ errorText, done, bulk, stepUp, onStepUpDone }: ReviewNoticesProps) {
  return (
    <>
      <ErrorBanner text={errorText} title="Something went wrong" />
      <DoneBanner done={done ?? null} />
      <BulkProgressBar progress={bulk.progress} />
      <BulkSummaryBanner summary={bulk.summary} onDismiss={bulk.dismiss} />
      {stepUp && (
        <StepUpDialog
          action={stepUp.action}
          reasons={stepUp.reasons}
          onCancel={onStepUpDone}
          onConfirm={async () => {
            const proceed = stepUp.proceed;
            onStepUpDone();
            await proceed();
          }}
        />
      )}
    </>
  );
}

export interface BlackOutChoice {
  row: ReviewFile;
  kind: RedactionKind;
}

export interface ReviewFileDialogsProps {
  blackOut: BlackOutChoice | undefined;
  preview: ReviewFile | undefined;
  exemptionOptions: readonly ExemptionChoice[] | undefined;
  onCloseBlackOut: () => void;
  onClosePreview: () => void;
  /** The screen's write runner: a saved copy reloads the screen through it and is said in its done banner. */
  run: WriteState['run'];
}

export function ReviewFileDialogs({ blackOut, preview, exemptionOptions, onCloseBlackOut, onClosePreview, run }: ReviewFileDialogsProps) {
  return (
    <>
      {blackOut && exemptionOptions && (
        <BlackOutDialog
          kind={blackOut.kind}
          file={blackOut.row}
          exemptionOptions={exemptionOptions}
          onClose={onCloseBlackOut}
          onSaved={() => {
            onCloseBlackOut();
            void run(async () => undefined, { doneText: `Saved the blacked-out copy of ${blackOut.row.name}.`, at: blackOut.row.id });
          }}
        />
      )}
      {preview && <FilePreviewDialog fileId={preview.id} fileName={preview.name} onClose={onClosePreview} />}
    </>
  );
}

/** What a card takes before it is drawn and measured: its head, meta line and action row. */
const CARD_ESTIMATE = 190;

/**
 * A long list of review cards, drawn only where it is in view (`WindowedList`), and the
 * order a decision moves focus along: the card it goes to is drawn and scrolled into view
 * first, once the screen shows the list as it stands after the decision.
 */
export function useCardWindow(rows: readonly ReviewFile[]): { rowWindow: RowWindow; order: CardOrder } {
  const keyOf = useCallback((i: number) => rows[i]?.id ?? i, [rows]);
  const rowWindow = useRowWindow(rows.length, keyOf, { estimate: CARD_ESTIMATE, overscan: 4 });
  const { reveal } = rowWindow;
  const [target, setTarget] = useState<string | undefined>();
  const indexOf = useMemo(() => new Map(rows.map((r, i) => [r.id, i])), [rows]);

  useEffect(() => {
    if (target === undefined) return;
    const index = indexOf.get(target);
    if (index === undefined) {
      setTarget(undefined);
      return;
    }
    let live = true;
    void reveal(index).then((item) => {
      if (!live) return;
      const card = item?.querySelector<HTMLElement>('article.rv-card');
      if (card) focusElement(card, { preventScroll: false });
      setTarget(undefined);
    });
    return () => {
      live = false;
    };
  }, [target, indexOf, reveal]);

  const order = useMemo<CardOrder>(
    () => ({
      after: (fileId) => {
        const at = indexOf.get(fileId);
        return at === undefined ? undefined : rows[at + 1]?.id;
      },
      focus: (fileId) => {
        if (!indexOf.has(fileId)) return false;
        setTarget(fileId);
        return true;
      },
    }),
    [rows, indexOf],
  );
  return { rowWindow, order };
}
