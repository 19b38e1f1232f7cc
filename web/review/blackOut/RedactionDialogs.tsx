// The four in-app black-out dialogs: one layout, the texts and the work of each kind.
import { useEffect, useState, type ReactNode } from 'react';
import { Banner, confirmDiscard, InfoTip, ModalDialog, StatusPill } from '../../kit';
import { errorMessageOf, friendlyError, UserFacingError } from '../../kit/errors';
import type { ExemptionOption } from '../boxEditor/exemptionOption';
import { RedactionEditor } from '../boxEditor/RedactionEditor';
import { currentBoxes, newRedactionHistory, type RedactionHistory } from '../boxEditor/redactionHistory';
import { HiddenInfoPanel } from '../metadata/HiddenInfoPanel';
import type { HiddenInfoDecisions } from '../metadata/hiddenInfo';
import { areasBlackedOut, discardBoxesQuestion } from './dispositions';
import { buildRedactedCopy, openForRedaction, UnreadablePictureError, type InAppKind, type OpenedForRedaction } from './inAppRedaction';
import { saveRedactedArtifact } from './saveRedactedArtifact';
import './blackOut.css';

export interface RedactionDialogProps {
  fileId: string;
  fileName: string;
  exemptionOptions: readonly ExemptionOption[];
  onClose: () => void;
  /** The copy is registered and uploaded; the screen closes the dialog and reloads. */
  onSaved: () => void;
  /** Pictures: offered when this one cannot be read here, to black it out in another program instead. */
  onUseAnotherProgram?: () => void;
}

const N1 =
  'Drag to draw boxes over anything you want removed. Click a box to select it — then resize it from its corners, give it a legal reason, or remove it. Undo and redo are always available.';
const N2 =
  'Drag to draw boxes over any text you want removed. Click a box to select it — then resize it from its corners, give it a legal reason, or remove it. Undo and redo are always available.';

interface DialogTexts {
  title: string;
  tipTitle: string;
  tip: string;
  note: string;
}

const TEXTS: Record<InAppKind, DialogTexts> = {
  pdf: {
    title: 'Black out',
    tipTitle: 'About blacking out',
    tip: "When you save, the boxed-out parts are removed for good — they can't be recovered. The original is kept safe and only this blacked-out copy can be released. Opening this view is recorded.",
    note: N1,
  },
  image: {
    title: 'Black out picture',
    tipTitle: 'About blacking out a picture',
    tip: 'When you save, the boxed-out parts are removed for good and hidden details (like author and location) are removed too. The original is kept safe and only this blacked-out copy can be released. Opening this view is recorded.',
    note: N1,
  },
  email: {
    title: 'Black out email',
    tipTitle: 'About blacking out an email',
    tip: "When you save, the boxed-out text is removed for good — there is no hidden text left to recover. The original is kept safe and only this blacked-out copy can be released. Opening this view is recorded. The email's from/to/date are handled separately.",
    note: N2,
  },
  office: {
    title: 'Black out document',
    tipTitle: 'About blacking out this document',
    tip: 'The document is shown as a picture so you can black parts out. When you save, the boxed-out parts are removed for good — there is no hidden text left to recover. The layout is not kept (use another program if you need it). The original is kept safe and only this blacked-out copy can be released. Opening this view is recorded.',
    note: N1,
  },
};

/** "<title> · <name>" on screen, "<title>: <name>" read out. */
export function DialogTitle({ title, name }: { title: string; name: string }) {
  return (
    <>
      <span aria-hidden="true">
        {title} · <span className="mono">{name}</span>
      </span>
      <span className="sr-only">
        {title}: {name}
      </span>
    </>
  );
}

/** A black-out dialog's last line: save the copy, or leave; whatever the dialog counts goes first. */
export function SaveCopyFoot({
  canSave,
  saving,
  onSave,
  onClose,
  children,
}: {
  canSave: boolean;
  saving: boolean;
  onSave: () => void;
  onClose: () => void;
  children?: ReactNode;
}) {
  return (
    <div className="bo-foot">
      {children}
      <button type="button" className="btn btn-primary" disabled={!canSave} onClick={onSave}>
        {saving ? 'Saving…' : 'Save blacked-out copy'}
      </button>
      <button type="button" className="btn btn-quiet" disabled={saving} onClick={onClose}>
        Cancel
      </button>
    </div>
  );
}

function InAppRedactionDialog({ kind, fileId, fileName, exemptionOptions, onClose, onSaved, onUseAnotherProgram }: RedactionDialogProps & { kind: InAppKind }) {
  const texts = TEXTS[kind];
  const [opened, setOpened] = useState<OpenedForRedaction | undefined>();
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [unreadable, setUnreadable] = useState(false);
  const [history, setHistory] = useState<RedactionHistory>(newRedactionHistory);
  const [selected, setSelected] = useState<number | null>(null);
  const [decisions, setDecisions] = useState<HiddenInfoDecisions>({});

  useEffect(() => {
    let open = true;
    setLoading(true);
    openForRedaction(kind, fileId).then(
      (result) => {
        if (!open) return;
        setOpened(result);
        setDecisions(result.decisions ?? {});
        setLoading(false);
      },
      (failure: unknown) => {
        if (!open) return;
        if (failure instanceof UnreadablePictureError) setUnreadable(true);
        else setError(friendlyError(failure));
        setLoading(false);
      },
    );
    return () => {
      open = false;
    };
  }, [kind, fileId]);

  const boxes = currentBoxes(history);
  const pages = opened?.pages ?? [];
  const canSave = !loading && !saving && pages.length > 0 && boxes.length > 0;
  const citationOf = (id: string) => exemptionOptions.find((o) => o.id === id)?.citation;

  const save = async () => {
    if (!opened || !canSave) return;
    setSaving(true);
    setError(null);
    try {
      let built;
      try {
        built = await buildRedactedCopy(opened, boxes, decisions, citationOf, fileName);
      } catch (failure) {
        // the engine's refusals (no box paints a pixel, no pages) are written for the reviewer
        throw new UserFacingError(errorMessageOf(failure));
      }
      await saveRedactedArtifact({
        originalId: fileId,
        bytes: built.bytes,
        contentHash: built.contentHash,
        size: built.size,
        name: built.name,
        contentType: built.contentType,
        metadataDisposition: built.disposition,
      });
      onSaved();
    } catch (failure) {
      setError(friendlyError(failure));
      setSaving(false);
    }
  };

  // boxes are work; nothing else in the dialog is lost by closing it
  const discardQuestion = saving ? null : discardBoxesQuestion(boxes.length);
  const leave = () => {
    if (confirmDiscard(discardQuestion)) onClose();
  };

  const showPanel = opened?.surface !== undefined && (kind === 'image' || opened.surface.fields.length > 0);
  const noEditor = opened?.empty === true || (kind === 'office' && opened?.truncated === true);
  let officeBanner: ReactNode = null;
  if (opened && kind === 'office' && opened.truncated && !opened.empty) {
    officeBanner = (
      <Banner tone="over" title="This document is too long to black out here">
        Its text would be cut short, so it can&apos;t be saved here. Cancel and use another program — download the original, black it out, then upload the
        result back.
      </Banner>
    );
  } else if (opened && kind === 'office' && noEditor) {
    officeBanner = (
      <Banner tone="over" title="This document can't be shown here">
        Cancel and use another program — download the original, black it out, then upload the result back.
      </Banner>
    );
  }

  return (
    <ModalDialog
      className="modal-panel--wide bo-dialog"
      title={<DialogTitle title={texts.title} name={fileName} />}
      onClose={() => {
        if (!saving) onClose();
      }}
      closeOnOverlay={false}
      discardQuestion={discardQuestion}
      headerExtras={
        <>
          <StatusPill state="over" size="sm" label="Permanently removed" />
          <InfoTip label={texts.tipTitle}>{texts.tip}</InfoTip>
        </>
      }
    >
      <p className="bo-note">{texts.note}</p>
      {showPanel && opened?.surface && <HiddenInfoPanel surface={opened.surface} decisions={decisions} onDecisionsChange={setDecisions} />}
      {loading && <p role="status">Opening the file…</p>}
      {error !== null && (
        <Banner tone="over" title="Something went wrong">
          {error}
        </Banner>
      )}
      {officeBanner}
      {unreadable && (
        <Banner
          tone="over"
          title="This picture can't be read here"
          actions={
            onUseAnotherProgram && (
              <button type="button" className="btn btn-sm" onClick={onUseAnotherProgram}>
                Black out in another program
              </button>
            )
          }
        >
          It may be damaged, or too large to open here. Black it out in another program instead — download the original, black it out, then upload the result
          back.
        </Banner>
      )}
      {pages.length > 0 && !noEditor && (
        <RedactionEditor
          pages={pages}
          history={history}
          onHistoryChange={setHistory}
          selectedIndex={selected}
          onSelectedIndexChange={setSelected}
          exemptionOptions={exemptionOptions}
        />
      )}
      <SaveCopyFoot canSave={canSave} saving={saving} onSave={() => void save()} onClose={leave}>
        <span className="bo-count" role="status">
          {areasBlackedOut(boxes.length)}
        </span>
      </SaveCopyFoot>
    </ModalDialog>
  );
}

export const PdfRedactionDialog = (props: RedactionDialogProps) => <InAppRedactionDialog kind="pdf" {...props} />;
export const ImageRedactionDialog = (props: RedactionDialogProps) => <InAppRedactionDialog kind="image" {...props} />;
export const EmailRedactionDialog = (props: RedactionDialogProps) => <InAppRedactionDialog kind="email" {...props} />;
export const OfficeRedactionDialog = (props: RedactionDialogProps) => <InAppRedactionDialog kind="office" {...props} />;
