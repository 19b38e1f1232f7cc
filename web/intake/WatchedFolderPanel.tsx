import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { pickWatchedFolder, useBridge, type WatchedFile } from '../desktop';
import { DoneBanner } from '../kit';
import { countOf } from '../kit/labels';
import {
  addDetectedFile,
  base64ToBlob,
  blobSha256Hex,
  classifyDetectedFile,
  clearFinished,
  dropItem,
  FILE_NOT_FOUND,
  FOLDER_REFUSED_TEXT,
  readyTwins,
  recheckAgainstCustody,
  shellRefusal,
  targetOptionText,
  updateItem,
  UPLOAD_FAILED_NOTE,
  uploadable,
  VANISHED_NOTE,
  waitingCount,
  type UploadTarget,
  type WatchedItem,
} from './watchedFolder';
import { identitySession, type SessionWatch } from '../session/sessionWatch';
import { loadIntakeListings, readWhenSettled, sharedRound, uploadWatchedFile, type IntakeListings } from './watchedFolderData';
import './watchedFolder.css';

/** How long a new file's size must stay the same before it is read for good. */
export const SETTLE_MS = 2000;
/** Detections this close together share one listing of targets and custody hashes. */
export const LISTING_DEBOUNCE_MS = 250;

export interface WatchedFolderPanelProps {
  backendConfigured: boolean;
  settleMs?: number;
  /** Defaults to the identity client's session: a sign-out empties the panel. */
  session?: SessionWatch;
}

/** What an upload batch says once through: each row shows its own outcome. */
function uploadResultText(stored: number, refused: number): string {
  const parts = [stored > 0 ? `${countOf(stored, 'file')} stored` : '', refused > 0 ? `${countOf(refused, 'file')} not stored` : ''];
  const text = parts.filter((p) => p !== '').join(', ');
  return refused === 0 ? `${text}.` : `${text} — see ${refused === 1 ? 'its row' : 'their rows'}.`;
}

const messageOf = (failure: unknown, fallback: string) => (failure instanceof Error ? failure.message : fallback);

export function WatchedFolderPanel({ backendConfigured, settleMs = SETTLE_MS, session = identitySession }: WatchedFolderPanelProps) {
  const bridge = useBridge();
  const [folder, setFolder] = useState<string | null>(null);
  const [items, setItems] = useState<readonly WatchedItem[]>([]);
  const [targets, setTargets] = useState<readonly UploadTarget[]>([]);
  const [open, setOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [said, setSaid] = useState<{ text: string } | null>(null);
  const [uploading, setUploading] = useState(false);
  // Files are watched for whoever signs in next, but the panel shows only to a signed-in user.
  const [signedIn, setSignedIn] = useState(false);
  // Async steps read and write the latest list, not the one of the render that started them.
  const itemsRef = useRef<readonly WatchedItem[]>([]);
  const targetsRef = useRef<readonly UploadTarget[]>([]);
  const knownHashes = useRef<Set<string>>(new Set());

  const change = useCallback((next: (current: readonly WatchedItem[]) => readonly WatchedItem[]) => {
    itemsRef.current = next(itemsRef.current);
    setItems(itemsRef.current);
  }, []);

  // The items, targets and hashes belong to whoever is signed in: a sign-out empties them,
  // and a listing or detection begun before it is dropped when it ends.
  const account = useRef(0);

  // One listing round at a time, shared by every detection waiting for it.
  const listingRound = useMemo(() => sharedRound(loadIntakeListings, LISTING_DEBOUNCE_MS), []);
  const reloadListings = useCallback(async (): Promise<void> => {
    const mine = account.current;
    const listed: IntakeListings = await listingRound();
    // before sign-in, or offline: the old lists stay
    if (mine !== account.current) return;
    if (listed.targets) {
      targetsRef.current = listed.targets;
      setTargets(listed.targets);
    }
    if (listed.knownHashes) knownHashes.current = listed.knownHashes;
  }, [listingRound]);

  useEffect(() => {
    if (!bridge.isDesktop) return undefined;
    let current = true;
    void session.signedIn().then((now) => {
      if (current) setSignedIn(now);
    });
    const stop = session.listen((now) => {
      setSignedIn(now);
      if (now) {
        // what arrived signed out was listed against nothing: fill the pickers and check
        // the waiting files against the custody this user sees
        if (backendConfigured) {
          void reloadListings().then(() => change((list) => recheckAgainstCustody(list, knownHashes.current)));
        }
        return;
      }
      account.current += 1;
      itemsRef.current = [];
      setItems([]);
      targetsRef.current = [];
      setTargets([]);
      knownHashes.current = new Set();
      setError(null);
      setSaid(null);
    });
    return () => {
      current = false;
      stop();
    };
  }, [bridge, session, backendConfigured, reloadListings, change]);

  useEffect(() => {
    if (!bridge.isDesktop) return undefined;
    let current = true;
    void bridge.getWatchedFolder().then((saved) => {
      if (current) setFolder(saved);
    });
    return () => {
      current = false;
    };
  }, [bridge]);

  useEffect(() => {
    if (!bridge.isDesktop || !backendConfigured || folder === null) return undefined;
    const stop = new AbortController();

    const detect = async (file: WatchedFile) => {
      setOpen(true);
      const added = addDetectedFile(itemsRef.current, file);
      if (!added) return;
      change(() => added);
      const mine = account.current;
      const listed = reloadListings();
      const read = await readWhenSettled({ size: (path) => bridge.watchedFileSize(path), read: (path) => bridge.readWatchedFile(path) }, file.path, {
        settleMs,
        signal: stop.signal,
      });
      const hash = read.kind === 'read' ? await blobSha256Hex(base64ToBlob(read.file.base64)) : undefined;
      await listed;
      // a detection still settling at sign-out belonged to the account that left
      if (mine !== account.current) return;
      // Watching moved elsewhere while this file settled: it is offered unhashed, not left checking.
      if (read.kind === 'stopped') {
        change((list) => classifyDetectedFile(list, file.path, undefined, knownHashes.current));
        return;
      }
      // Gone before it was ever offered: a temporary name the writer renamed away.
      if (read.kind === 'vanished') {
        change((list) => dropItem(list, file.path));
        return;
      }
      if (read.kind === 'refused') {
        change((list) => updateItem(list, file.path, { status: 'refused', note: read.reason }));
        return;
      }
      if (hash !== undefined) {
        // A twin whose path is gone was this file under its temporary name.
        for (const twin of readyTwins(itemsRef.current, file.path, hash)) {
          const gone = await bridge.watchedFileSize(twin.path).then(
            () => false,
            (failure: unknown) => failure === FILE_NOT_FOUND,
          );
          if (gone && mine === account.current) change((list) => dropItem(list, twin.id));
        }
      }
      if (mine !== account.current) return;
      change((list) => classifyDetectedFile(list, file.path, hash, knownHashes.current));
    };

    const unsubscribe = bridge.onWatchedFile((file) => void detect(file));
    return () => {
      stop.abort();
      unsubscribe();
    };
  }, [bridge, backendConfigured, folder, settleMs, change, reloadListings]);

  const chooseFolder = async () => {
    setError(null);
    const path = await pickWatchedFolder();
    if (path === undefined) return;
    try {
      await bridge.setWatchedFolder(path);
    } catch (failure) {
      setError(messageOf(failure, FOLDER_REFUSED_TEXT));
      return;
    }
    setFolder(path);
    setOpen(true);
    if (backendConfigured) void reloadListings();
  };

  const stopWatching = async () => {
    await bridge.clearWatchedFolder();
    setFolder(null);
    change(() => []);
    setSaid(null);
  };

  const uploadSelected = async () => {
    setError(null);
    setSaid(null);
    setUploading(true);
    let stored = 0;
    let refused = 0;
    const mineAtStart = account.current;
    try {
      const mine = account.current;
      for (const item of uploadable(itemsRef.current)) {
        // what is left of the batch at a sign-out was the last user's
        if (mine !== account.current) break;
        const target = targetsRef.current.find((t) => t.workOrderId === item.targetWorkOrderId);
        if (!target) continue;
        change((list) => updateItem(list, item.id, { status: 'uploading' }));
        let body: Blob;
        let contentType: string | null;
        try {
          const file = await bridge.readWatchedFile(item.path);
          contentType = file.contentType;
          body = base64ToBlob(file.base64, contentType);
        } catch (failure) {
          // renamed or removed since it was offered: say so rather than let it vanish
          const note = failure === FILE_NOT_FOUND ? VANISHED_NOTE : (shellRefusal(failure) ?? messageOf(failure, UPLOAD_FAILED_NOTE));
          change((list) => updateItem(list, item.id, { status: 'failed', note }));
          refused += 1;
          continue;
        }
        try {
          await uploadWatchedFile(target, {
            name: item.name,
            size: body.size,
            ...(contentType ? { contentType } : {}),
            body,
          });
          change((list) => updateItem(list, item.id, { status: 'done' }));
          if (item.contentHash) knownHashes.current.add(item.contentHash);
          stored += 1;
        } catch (failure) {
          change((list) => updateItem(list, item.id, { status: 'failed', note: messageOf(failure, UPLOAD_FAILED_NOTE) }));
          refused += 1;
        }
      }
    } finally {
      setUploading(false);
      // the Upload button is disabled meanwhile: the batch's result is said, and focused, under it
      if (stored + refused > 0 && mineAtStart === account.current) setSaid({ text: uploadResultText(stored, refused) });
    }
  };

  if (!bridge.isDesktop) return null;

  const waiting = waitingCount(items);
  const canUpload = !uploading && uploadable(items).length > 0;

  return (
    // kept while signed out, out of sight: what arrives meanwhile waits for the next sign-in
    <div className="wf" hidden={!signedIn}>
      <button type="button" className="btn wf-toggle" aria-expanded={open} aria-controls="wf-panel" onClick={() => setOpen((was) => !was)}>
        <span className="wf-toggle-label">Watched folder</span>
        {waiting > 0 && <span className="wf-badge">{waiting}</span>}
      </button>
      {open && (
        <section id="wf-panel" className="wf-panel" aria-label="Watched folder auto-ingest">
          <div className="wf-head">
            <h2 className="wf-title">Watched folder</h2>
            <button type="button" className="btn btn-quiet btn-sm wf-close" aria-label="Close watched folder panel" onClick={() => setOpen(false)}>
              ×
            </button>
          </div>
          {folder !== null ? (
            <>
              <p className="wf-folder">
                Watching <span className="mono wf-path">{folder}</span>
              </p>
              <div className="wf-actions">
                <button type="button" className="btn btn-sm" onClick={() => void chooseFolder()}>
                  Change folder
                </button>
                <button type="button" className="btn btn-quiet btn-sm" onClick={() => void stopWatching()}>
                  Stop watching
                </button>
              </div>
            </>
          ) : (
            <>
              <p className="wf-intro">Choose a folder (for example a network “scans” share). New files dropped there appear here to attach to a request.</p>
              <div className="wf-actions">
                <button type="button" className="btn btn-primary btn-sm" onClick={() => void chooseFolder()}>
                  Choose folder
                </button>
              </div>
            </>
          )}
          {error !== null && (
            <p className="wf-error" role="alert">
              {error}
            </p>
          )}
          {items.length > 0 ? (
            <ul className="wf-list">
              {items.map((item) => (
                <li key={item.id} className="wf-item" data-status={item.status}>
                  <span className="wf-name" title={item.path}>
                    {item.name}
                  </span>
                  <WatchedFileRow
                    item={item}
                    targets={targets}
                    onPickTarget={(workOrderId) => change((list) => updateItem(list, item.id, { targetWorkOrderId: workOrderId }))}
                    onSkip={() => change((list) => updateItem(list, item.id, { status: 'skipped' }))}
                  />
                </li>
              ))}
            </ul>
          ) : (
            folder !== null && <p className="wf-empty">No new files yet.</p>
          )}
          {items.length > 0 && (
            <div className="wf-foot">
              <button type="button" className="btn btn-primary btn-sm" disabled={!canUpload} onClick={() => void uploadSelected()}>
                Upload selected
              </button>
              <button type="button" className="btn btn-quiet btn-sm" onClick={() => change(clearFinished)}>
                Clear finished
              </button>
            </div>
          )}
          <DoneBanner done={said} />
        </section>
      )}
    </div>
  );
}

export interface WatchedFileRowProps {
  item: WatchedItem;
  targets: readonly UploadTarget[];
  onPickTarget: (workOrderId: string) => void;
  onSkip: () => void;
}

export function WatchedFileRow({ item, targets, onPickTarget, onSkip }: WatchedFileRowProps) {
  switch (item.status) {
    case 'detected':
      return <span className="wf-state">Checking…</span>;
    case 'duplicate':
      return (
        <span className="wf-state" title={item.note}>
          Already uploaded — skipped
        </span>
      );
    case 'uploading':
      return <span className="wf-state">Uploading…</span>;
    case 'done':
      return <span className="wf-state wf-state-done">Uploaded</span>;
    case 'failed':
      return (
        <span className="wf-state wf-state-failed" title={item.note}>
          Failed
        </span>
      );
    case 'skipped':
      return <span className="wf-state">Skipped</span>;
    case 'refused':
      return <span className="wf-state wf-state-failed">Not offered — {item.note}</span>;
    case 'ready':
      return (
        <span className="wf-row">
          <select
            className="wf-target"
            aria-label={`Attach ${item.name} to request`}
            value={item.targetWorkOrderId}
            onChange={(e) => onPickTarget(e.target.value)}
          >
            <option value="">Choose a request…</option>
            {targets.map((target) => (
              <option key={target.workOrderId} value={target.workOrderId}>
                {targetOptionText(target)}
              </option>
            ))}
          </select>
          <button type="button" className="btn btn-quiet btn-sm" onClick={onSkip}>
            Skip
          </button>
        </span>
      );
  }
}
