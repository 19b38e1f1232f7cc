import { useCallback, useEffect, useId, useRef, useState, type RefObject } from 'react';
import { focusElement, InfoGlyph, InfoTip } from '../kit';
import { removeStored, readStored, writeStored, type StorageKey } from '../kit/browserStorage';
import type { SessionClaims } from '../session/claims';
import { navSectionFor } from './navigation';
import { PAGE_TIPS, ROLE_GUIDES, roleGuideKey, type GuideTip, type RoleGuide } from './roleGuides';

export const SEEN_FLAG_VALUE = '2';

export function roleTrainingSeenKey(userId: string): StorageKey {
  return `ledgrove.roleTraining.seen.${userId}`;
}

export interface RoleTrainingState {
  guide: RoleGuide | undefined;
  pageTips: readonly GuideTip[];
  open: boolean;
  /** The user asked for the guide (help button), as opposed to its first showing. */
  openedByUser: boolean;
  reopen: () => void;
  dismiss: () => void;
  /** The help button, where focus goes back to when the guide it opened closes. */
  helpButtonRef: RefObject<HTMLButtonElement | null>;
}

function seen(userId: string): boolean {
  return readStored(roleTrainingSeenKey(userId)) === SEEN_FLAG_VALUE;
}

/** The quick guide for this user and the tips for the section that owns `path`. */
export function useRoleTraining(userId: string | undefined, claims: SessionClaims | undefined, path: string): RoleTrainingState {
  const key = roleGuideKey(claims);
  const guide = key === undefined ? undefined : ROLE_GUIDES[key];
  const pageTips = PAGE_TIPS[navSectionFor(path).id] ?? [];
  const owner = `${key ?? ''}\n${userId ?? ''}`;
  const shouldAutoOpen = () => guide !== undefined && userId !== undefined && userId !== '' && !seen(userId);

  const [state, setState] = useState(() => ({ owner, open: shouldAutoOpen(), openedByUser: false }));
  // claims arrive after the first render; a new guide or user decides the first showing afresh
  if (state.owner !== owner) setState({ owner, open: shouldAutoOpen(), openedByUser: false });

  const dismiss = useCallback(() => {
    if (userId) writeStored(roleTrainingSeenKey(userId), SEEN_FLAG_VALUE);
    setState((was) => ({ ...was, open: false, openedByUser: false }));
  }, [userId]);

  const reopen = useCallback(() => {
    if (userId) removeStored(roleTrainingSeenKey(userId));
    setState((was) => ({ ...was, open: true, openedByUser: true }));
  }, [userId]);

  const helpButtonRef = useRef<HTMLButtonElement>(null);
  return { guide, pageTips, open: state.open && guide !== undefined, openedByUser: state.openedByUser, reopen, dismiss, helpButtonRef };
}

export function TrainingHelpButton({ training }: { training: RoleTrainingState }) {
  if (!training.guide) return null;
  return (
    <button ref={training.helpButtonRef} type="button" className="btn btn-quiet btn-sm training-help" onClick={training.reopen}>
      <InfoGlyph /> Help / quick guide
    </button>
  );
}

function TipList({ tips }: { tips: readonly GuideTip[] }) {
  return (
    <ol className="training-tips">
      {tips.map((t) => (
        <li key={t.title}>
          <strong>{t.title}</strong> {t.body}
        </li>
      ))}
    </ol>
  );
}

export function TrainingPanel({ training }: { training: RoleTrainingState }) {
  const { guide, pageTips, open, openedByUser, dismiss, helpButtonRef } = training;
  const headingId = useId();
  const skipRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLElement>(null);
  const visible = open && guide !== undefined;

  // Focus inside the panel would fall to the page as it goes: it moves to the help button
  // that opened it, or, for the guide's first showing, to the page's heading.
  const close = useCallback(() => {
    const hadFocus = panelRef.current?.contains(document.activeElement) ?? false;
    dismiss();
    if (!hadFocus) return;
    const heading = document.querySelector<HTMLElement>('#main-content h1');
    const next = openedByUser ? (helpButtonRef.current ?? heading) : heading;
    if (next) focusElement(next);
  }, [dismiss, openedByUser, helpButtonRef]);

  useEffect(() => {
    if (!visible) return;
    // layered widgets (tips, dialogs) stop their own Escape before it reaches the document
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [visible, close]);

  useEffect(() => {
    if (visible && openedByUser) skipRef.current?.focus();
  }, [visible, openedByUser]);

  if (!visible) return null;
  return (
    <section ref={panelRef} className="card card-pad training-panel" aria-labelledby={headingId}>
      <div className="training-head">
        <h2 id={headingId}>
          {guide.heading}{' '}
          <InfoTip label="About this quick guide">
            A short role-specific guide, shown once. Re-open it anytime from “Help / quick guide” in the top bar.
          </InfoTip>
        </h2>
        <button ref={skipRef} type="button" className="btn btn-quiet btn-sm" aria-label="Skip the quick guide" onClick={close}>
          Skip
        </button>
      </div>
      {pageTips.length > 0 && (
        <>
          <h3>On this page</h3>
          <TipList tips={pageTips} />
        </>
      )}
      <p>{guide.intro}</p>
      <TipList tips={guide.tips} />
      <button type="button" className="btn btn-primary btn-sm" onClick={close}>
        Got it
      </button>
    </section>
  );
}
