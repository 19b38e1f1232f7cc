// The stamped review copy of one file, in a modal over the page.
import { useEffect, useState } from 'react';
import { Banner, InfoTip, ModalDialog, StatusPill } from '../kit';
import { friendlyError } from '../kit/errors';
import { PREVIEW_UNAVAILABLE, requestFileRender, type FileAccessUrl } from './fileRender';

export interface FilePreviewDialogProps {
  fileId: string;
  fileName: string;
  onClose: () => void;
}

export function FilePreviewDialog({ fileId, fileName, onClose }: FilePreviewDialogProps) {
  const [render, setRender] = useState<FileAccessUrl | undefined>();
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let open = true;
    requestFileRender(fileId, 'preview').then(
      (r) => {
        if (!open) return;
        setRender(r);
        setLoading(false);
      },
      (failure: unknown) => {
        if (!open) return;
        setError(friendlyError(failure));
        setLoading(false);
      },
    );
    return () => {
      open = false;
    };
  }, [fileId]);

  const download = async () => {
    setError(null);
    try {
      const r = await requestFileRender(fileId, 'download');
      if (r.url === '') {
        setError(
          r.warning === PREVIEW_UNAVAILABLE
            ? "This file type isn't ready to download yet. Please try again shortly."
            : "There's nothing to download for this file.",
        );
        return;
      }
      window.open(r.url, '_blank', 'noopener,noreferrer');
    } catch (failure) {
      setError(friendlyError(failure));
    }
  };

  return (
    <ModalDialog
      className="rv-preview"
      title={<span className="mono">{fileName}</span>}
      onClose={onClose}
      headerExtras={
        <>
          <StatusPill state="warn" size="sm" label="Not released yet" />
          <InfoTip label="About this preview">This copy is stamped with your name, the time, and your computer address, and the view is recorded.</InfoTip>
        </>
      }
    >
      <p className="rv-preview-note">Logged view</p>
      {loading && <p role="status">Opening preview…</p>}
      {error !== null && (
        <Banner tone="over" title="Something went wrong">
          {error}
        </Banner>
      )}
      {render && render.warning !== undefined && render.url === '' && (
        // the service has no preview to offer for this kind: waiting would not bring one
        <Banner tone="info" title="No preview for this file">
          Files of this kind can&apos;t be shown here. Use &ldquo;Download review copy&rdquo; to open it.
        </Banner>
      )}
      {render && render.warning !== undefined && render.url !== '' && (
        <Banner tone="info" title="Showing the original file">
          A formatted preview isn&apos;t ready yet, so the original file is shown.
        </Banner>
      )}
      {render && render.url !== '' && <iframe className="rv-preview-frame" title={`preview of ${fileName}`} src={render.url} />}
      <div className="rv-preview-foot">
        <button type="button" className="btn" disabled={loading || error !== null} onClick={() => void download()}>
          Download review copy
        </button>
        <button type="button" className="btn btn-quiet" onClick={onClose}>
          Close
        </button>
      </div>
    </ModalDialog>
  );
}
