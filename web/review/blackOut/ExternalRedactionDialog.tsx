// Black-out done in another program: download the original, upload the blacked-out
// result, and attest to it, since the app cannot check the removal itself.
import { useEffect, useId, useRef, useState, type ChangeEvent } from 'react';
import { Banner, confirmDiscard, InfoTip, ModalDialog, StatusPill } from '../../kit';
import { errorMessageOf, friendlyError, UserFacingError } from '../../kit/errors';
import { sha256Hex } from '../redaction/checksums';
import { externalCopyName } from '../redaction/redactedCopy';
import { isVideoFile } from '../reviewQueue';
import { chosenCopyRefusal, EXTERNAL_ATTESTATION_TEXT, externalDisposition, selectedFileText, VIDEO_CHOICE_REFUSAL } from './dispositions';
import { DialogTitle, SaveCopyFoot } from './RedactionDialogs';
import { fetchRedactionSource } from './redactionSource';
import { saveRedactedArtifact } from './saveRedactedArtifact';
import './blackOut.css';

export interface ExternalRedactionDialogProps {
  fileId: string;
  fileName: string;
  contentType: string | null | undefined;
  onClose: () => void;
  onSaved: () => void;
}

const EXTERNAL_DISCARD_QUESTION = 'Discard the blacked-out copy you chose and your answers?';

/** Saves bytes under a name through a temporary object address; the caller releases it. */
function offerDownload(bytes: Uint8Array<ArrayBuffer>, name: string, type: string): string {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.rel = 'noopener';
  document.body.appendChild(link);
  link.click();
  link.remove();
  return url;
}

export function ExternalRedactionDialog({ fileId, fileName, contentType, onClose, onSaved }: ExternalRedactionDialogProps) {
  const [fetching, setFetching] = useState(false);
  const [downloaded, setDownloaded] = useState(false);
  const [sourceHash, setSourceHash] = useState<string | undefined>();
  const [chosen, setChosen] = useState<File | undefined>();
  const [attested, setAttested] = useState(false);
  const [tool, setTool] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const objectUrl = useRef<string | undefined>(undefined);
  const live = useRef(true);
  const ids = { file: useId(), tool: useId(), attest: useId() };

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      if (objectUrl.current) URL.revokeObjectURL(objectUrl.current);
    };
  }, []);

  const download = async () => {
    setFetching(true);
    setError(null);
    try {
      const { source, bytes } = await fetchRedactionSource(fileId);
      const hash = await sha256Hex(bytes);
      if (!live.current) return;
      if (objectUrl.current) URL.revokeObjectURL(objectUrl.current);
      objectUrl.current = offerDownload(bytes, fileName, source.contentType || contentType || 'application/octet-stream');
      setSourceHash(hash);
      setDownloaded(true);
    } catch (failure) {
      if (live.current) setError(friendlyError(failure));
    } finally {
      if (live.current) setFetching(false);
    }
  };

  const choose = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    setError(null);
    if (file && isVideoFile({ name: file.name, contentType: file.type })) {
      setError(VIDEO_CHOICE_REFUSAL);
      setChosen(undefined);
      event.target.value = '';
      return;
    }
    setChosen(file);
  };

  const save = async () => {
    if (!chosen || !attested || saving) return;
    setSaving(true);
    setError(null);
    try {
      const refusal = chosenCopyRefusal({ name: chosen.name, type: chosen.type, size: chosen.size });
      if (refusal) throw new UserFacingError(refusal);
      const bytes = new Uint8Array(await chosen.arrayBuffer());
      const hash = await sha256Hex(bytes);
      let disposition;
      try {
        disposition = externalDisposition({ attested, tool, redactedContentHash: hash, ...(sourceHash ? { sourceContentHash: sourceHash } : {}) });
      } catch (failure) {
        throw new UserFacingError(errorMessageOf(failure));
      }
      await saveRedactedArtifact({
        originalId: fileId,
        bytes,
        contentHash: hash,
        size: bytes.byteLength,
        name: externalCopyName(fileName, chosen.name),
        contentType: chosen.type || 'application/octet-stream',
        metadataDisposition: disposition,
      });
      onSaved();
    } catch (failure) {
      if (!live.current) return;
      setError(friendlyError(failure));
      setSaving(false);
    }
  };

  // the chosen copy, the attestation and the program's name are the reviewer's work
  const discardQuestion = saving || (!chosen && !attested && tool.trim() === '') ? null : EXTERNAL_DISCARD_QUESTION;
  const leave = () => {
    if (confirmDiscard(discardQuestion)) onClose();
  };

  return (
    <ModalDialog
      className="bo-dialog"
      title={<DialogTitle title="Black out in another program" name={fileName} />}
      onClose={() => {
        if (!saving) onClose();
      }}
      closeOnOverlay={false}
      discardQuestion={discardQuestion}
      headerExtras={
        <>
          <StatusPill state="warn" size="sm" label="Done outside the app" />
          <InfoTip label="About blacking out in another program">
            This file can&apos;t be blacked out here. You&apos;ll black it out in another program, so the app can&apos;t check the work for you — you&apos;ll
            confirm you did it. The original is kept safe and only the copy you upload can be released.
          </InfoTip>
        </>
      }
    >
      <p className="bo-note">Download the file, black it out in another program, then upload the result back.</p>
      {error !== null && (
        <Banner tone="over" title="Something went wrong">
          {error}
        </Banner>
      )}
      <ol className="bo-steps">
        <li className="bo-step">
          <h3 className="bo-step-title">1 · Download the file</h3>
          <p className="bo-step-text">Downloads the file so you can black it out in another program. This is recorded.</p>
          <div className="bo-step-row">
            <button type="button" className="btn" disabled={fetching || saving} onClick={() => void download()}>
              {fetching ? 'Opening the file…' : downloaded ? 'Download again' : 'Download the file'}
            </button>
            {downloaded && <span role="status">Downloaded.</span>}
          </div>
        </li>
        <li className="bo-step">
          <h3 className="bo-step-title">2 · Upload the blacked-out copy</h3>
          <p className="bo-step-text">Choose the file you blacked out. It becomes the only version that can be released.</p>
          <label className="bo-field" htmlFor={ids.file}>
            Choose the blacked-out file
          </label>
          <input id={ids.file} type="file" disabled={saving} onChange={choose} />
          {chosen && <p className="bo-step-text">{selectedFileText(chosen.name, chosen.size)}</p>}
        </li>
        <li className="bo-step">
          <h3 className="bo-step-title">3 · Confirm</h3>
          <label className="bo-attest" htmlFor={ids.attest}>
            <input id={ids.attest} type="checkbox" checked={attested} disabled={saving} onChange={(e) => setAttested(e.target.checked)} />
            <span>{EXTERNAL_ATTESTATION_TEXT}</span>
          </label>
          <label className="bo-field" htmlFor={ids.tool}>
            Which program did you use? (optional)
          </label>
          <input id={ids.tool} type="text" value={tool} disabled={saving} placeholder="e.g. Adobe Acrobat Pro" onChange={(e) => setTool(e.target.value)} />
        </li>
      </ol>
      <SaveCopyFoot canSave={!!chosen && attested && !saving} saving={saving} onSave={() => void save()} onClose={leave} />
    </ModalDialog>
  );
}
