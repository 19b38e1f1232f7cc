// The response library: reusable reply text (the built-in blocks and the agency's own),
// and the open AI letter drafts, each handed to its request's letter composer.
import { useCallback, useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { sessionTenantId } from '../session/sessionTenant';
import { useLoad, useWrite } from '../data/loadAndWrite';
import { Banner, EmptyState, FormField, InfoTip, LiveMessage, ModalDialog, ScrollTable, StepHeader, useErrorBanner } from '../kit';
import { UserFacingError } from '../kit/errors';
import { fieldLabel } from '../letters/composer';
import { COMPOSER_PREFILL_KEY, draftToComposerState } from '../letters/letterDraft';
import {
  BUILT_IN_RESPONSES,
  categoryLabel,
  fillInFieldNames,
  libraryEntries,
  RESPONSE_CATEGORIES,
  RESPONSE_CATEGORY_LABELS,
  type LibraryEntry,
} from './responseLibrary';
import {
  deleteBlock,
  dismissLetterDraft,
  EMPTY_EDITOR,
  loadResponseLibrary,
  saveBlock,
  savedNotice,
  type BlockEditorState,
  type DraftRequest,
  type OpenLetterDraft,
} from './responseLibraryData';
import type { ExemptionOption } from '../letters/exemptionCatalogue';
import type { ResponseCategory } from '../data/models.generated';
import './respond.css';

const FILL_IN_TIP =
  'Text inside double braces, like {{request_date}}, is a fill-in field. It stays as-is until someone replaces it with a real value before sending.';

async function copyText(text: string, refused: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    throw new UserFacingError(refused);
  }
}

function DraftCard({
  item,
  request,
  exemptions,
  busy,
  onCopy,
  onDismiss,
}: {
  item: OpenLetterDraft;
  request: DraftRequest | undefined;
  exemptions: readonly ExemptionOption[];
  busy: boolean;
  onCopy: () => void;
  onDismiss: () => void;
}) {
  const navigate = useNavigate();
  const { draft, requestId, provenance } = item;
  const open = () => void navigate(`/requests/${requestId ?? ''}`, { state: { [COMPOSER_PREFILL_KEY]: draftToComposerState(draft, exemptions) } });
  return (
    <li className="card card-pad rl-draft">
      <p className="rl-draft-meta">
        Letter type: {fieldLabel(draft.templateKind)}
        {draft.suggestedCannedCategory !== undefined && <> · suggested block: {categoryLabel(draft.suggestedCannedCategory)}</>}
      </p>
      {requestId !== undefined && (
        <p>
          For request <Link to={`/requests/${requestId}`}>{request?.displayId || requestId}</Link>
          {request?.requesterName ? ` · ${request.requesterName}` : ''}
        </p>
      )}
      {draft.subject !== '' && (
        <p>
          <strong>Subject: </strong>
          {draft.subject}
        </p>
      )}
      <p className="rl-draft-body" title={draft.body}>
        {draft.body}
      </p>
      {draft.citedExemptionIds.length > 0 && <p>Cites: {draft.citedExemptionIds.join(', ')}</p>}
      <p className="muted">
        {draft.disclaimer}
        {provenance !== undefined && (
          <>
            {' '}
            <InfoTip label="How this draft was made">Written by AI. You should read and edit every word before sending.</InfoTip>
          </>
        )}
      </p>
      <div className="actions">
        {requestId !== undefined ? (
          <>
            <button
              type="button"
              className="btn btn-primary"
              disabled={busy}
              title="Open this draft in the request's letter composer to edit and send"
              onClick={open}
            >
              Open in composer
            </button>
            <button type="button" className="btn" disabled={busy} onClick={onCopy}>
              Copy text
            </button>
          </>
        ) : (
          <button type="button" className="btn btn-primary" disabled={busy} onClick={onCopy}>
            Copy text
          </button>
        )}
        <button type="button" className="btn" disabled={busy} onClick={onDismiss}>
          Dismiss
        </button>
      </div>
    </li>
  );
}

function BlockEditor({
  editor,
  busy,
  onChange,
  onSave,
  onCancel,
}: {
  editor: BlockEditorState;
  busy: boolean;
  onChange: (change: Partial<BlockEditorState>) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const fields = fillInFieldNames(editor.body);
  const canSave = !busy && editor.title.trim() !== '' && editor.body.trim() !== '';
  return (
    <section className="card card-pad rl-editor" aria-labelledby="rl-editor-title" aria-label="Block editor">
      <h2 id="rl-editor-title">{editor.id !== undefined ? 'Edit block' : 'New block'}</h2>
      <FormField label="Title">
        <input type="text" required value={editor.title} disabled={busy} onChange={(e) => onChange({ title: e.target.value })} />
      </FormField>
      <FormField label="Category">
        <select value={editor.category} disabled={busy} onChange={(e) => onChange({ category: e.target.value as ResponseCategory })}>
          {RESPONSE_CATEGORIES.map((c) => (
            <option key={c} value={c}>
              {RESPONSE_CATEGORY_LABELS[c]}
            </option>
          ))}
        </select>
      </FormField>
      <div className="field">
        <label className="field-label" htmlFor="rl-editor-body">
          Body
        </label>{' '}
        <InfoTip label="How to add fill-in fields">
          Put text inside double braces, like {'{{request_date}}'}, for values someone fills in later. The text stays as-is until it's filled in.
        </InfoTip>
        <textarea
          id="rl-editor-body"
          rows={6}
          required
          value={editor.body}
          disabled={busy}
          placeholder="Use {{fill-in fields}} for values someone fills in later, e.g. {{request_date}}."
          onChange={(e) => onChange({ body: e.target.value })}
        />
      </div>
      {fields.length > 0 && <p className="muted">Fill-in fields: {fields.map((f) => `{{${f}}}`).join(', ')}</p>}
      <div className="actions">
        <button type="button" className="btn btn-primary" disabled={!canSave} onClick={onSave}>
          {editor.id !== undefined ? 'Save changes' : 'Add to my library'}
        </button>
        {(editor.id !== undefined || editor.title !== '' || editor.body !== '') && (
          <button type="button" className="btn" disabled={busy} onClick={onCancel}>
            Cancel
          </button>
        )}
      </div>
    </section>
  );
}

export function ResponseLibraryPage() {
  const errors = useErrorBanner();
  const load = useCallback(() => loadResponseLibrary(), []);
  const { value: data, reload } = useLoad(load, errors);
  const { busy, run } = useWrite(errors, reload);
  const [notice, setNotice] = useState<string | null>(null);
  const [editor, setEditor] = useState<BlockEditorState>(EMPTY_EDITOR);
  const [deleting, setDeleting] = useState<LibraryEntry | null>(null);

  const act = async (work: () => Promise<void>, doneText?: string) => {
    setNotice(null);
    if ((await run(work)) && doneText !== undefined) setNotice(doneText);
  };
  const copy = async (text: string, refused: string, doneText: string) => {
    setNotice(null);
    errors.clearError();
    try {
      await copyText(text, refused);
      setNotice(doneText);
    } catch (failure) {
      errors.showError(failure);
    }
  };
  const intoEditor = (next: BlockEditorState, doneText: string | null) => {
    errors.clearError();
    setNotice(doneText);
    setEditor(next);
  };

  const entries = data === undefined ? [] : libraryEntries(data.blocks);
  const drafts = data?.drafts ?? [];

  return (
    <div className="rl-page">
      <StepHeader
        title="Reusable response text"
        lede={
          <>
            The same answers, written once. Built-in text is read-only — make an editable copy to tailor it. Watch for{' '}
            <code className="rl-token">{'{{fill-in fields}}'}</code>. <InfoTip label="What fill-in fields are">{FILL_IN_TIP}</InfoTip>
          </>
        }
      />
      {errors.errorText !== null && (
        <Banner tone="over" title="Something went wrong">
          {errors.errorText}
        </Banner>
      )}
      <LiveMessage>{notice !== null && <p className="rl-notice">✓ {notice}</p>}</LiveMessage>

      {drafts.length > 0 && (
        <section aria-labelledby="rl-drafts-title" className="rl-drafts">
          <h2 id="rl-drafts-title">
            AI-drafted responses <span className="muted">({drafts.length === 1 ? '1 draft' : `${drafts.length} drafts`})</span>
          </h2>
          <p>
            Suggested wording based on the request, the chosen template, and the exemptions you picked. Each is a <strong>draft for your review only</strong> —
            nothing is sent or applied. Open it in the request's letter composer, change every word, then send it the normal way, or dismiss it.
          </p>
          <ul className="rl-draft-list">
            {drafts.map((d) => (
              <DraftCard
                key={d.id}
                item={d}
                request={d.requestId === undefined ? undefined : data?.requests.get(d.requestId)}
                exemptions={data?.exemptions ?? []}
                busy={busy}
                onCopy={() =>
                  void copy(
                    d.draft.subject === '' ? d.draft.body : `${d.draft.subject}\n\n${d.draft.body}`,
                    'Clipboard unavailable in this browser — select the draft text and copy manually.',
                    'Copied the AI draft to the clipboard — paste it into your reply and edit before sending.',
                  )
                }
                onDismiss={() => void act(() => dismissLetterDraft(d.id), 'Dismissed the AI draft.')}
              />
            ))}
          </ul>
        </section>
      )}

      <section aria-labelledby="rl-library-title" className="rl-library">
        <h2 id="rl-library-title">
          Library <span className="muted">({entries.length === 1 ? '1 block' : `${entries.length} blocks`})</span>
        </h2>
        {data !== undefined && entries.length === 0 ? (
          <EmptyState title="No reusable text yet" body="Make an editable copy of a built-in block below to get started." />
        ) : (
          <ScrollTable label="Response library" reflow>
            <table className="ledger" aria-label="Response library">
              <thead>
                <tr>
                  <th scope="col">Title</th>
                  <th scope="col">Category</th>
                  <th scope="col">Created by</th>
                  <th scope="col">Body</th>
                  <th scope="col">
                    <span className="sr-only">Actions</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {entries.map((e) => (
                  <tr key={e.id}>
                    <td>{e.title}</td>
                    <td data-label="Category">{categoryLabel(e.category)}</td>
                    <td data-label="Created by">{e.system ? 'Built-in' : 'You'}</td>
                    <td className="rl-body" data-label="Body" title={e.body}>
                      {e.body}
                    </td>
                    <td className="actions">
                      <button
                        type="button"
                        className="btn btn-sm"
                        disabled={busy}
                        onClick={() =>
                          void copy(
                            e.body,
                            'Clipboard unavailable in this browser — select the body text and copy manually.',
                            `Copied "${e.title}" to the clipboard.`,
                          )
                        }
                      >
                        Copy text
                      </button>
                      {e.system ? (
                        <button
                          type="button"
                          className="btn btn-sm"
                          disabled={busy}
                          title="Create an editable copy in your library"
                          onClick={() =>
                            intoEditor(
                              { title: e.title, category: e.category, body: e.body, ...(e.defaultKey !== undefined && { sourceDefaultKey: e.defaultKey }) },
                              'Loaded the default into the editor below — adjust the wording, then save it to your library.',
                            )
                          }
                        >
                          Make an editable copy
                        </button>
                      ) : (
                        <>
                          <button
                            type="button"
                            className="btn btn-sm"
                            disabled={busy}
                            onClick={() => intoEditor({ id: e.id, title: e.title, category: e.category, body: e.body }, null)}
                          >
                            Edit
                          </button>
                          <button type="button" className="btn btn-sm" disabled={busy} onClick={() => setDeleting(e)}>
                            Delete
                          </button>
                        </>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </ScrollTable>
        )}
        <p className="muted">{BUILT_IN_RESPONSES.length} built-in blocks come with the product. Your own blocks stay private to your agency.</p>
      </section>

      <BlockEditor
        editor={editor}
        busy={busy}
        onChange={(c) => setEditor((s) => ({ ...s, ...c }))}
        onCancel={() => setEditor(EMPTY_EDITOR)}
        onSave={() => {
          const text = savedNotice(editor);
          void act(async () => {
            await saveBlock(editor, sessionTenantId);
            setEditor(EMPTY_EDITOR);
          }, text);
        }}
      />

      {deleting !== null && (
        <ModalDialog title={`Delete "${deleting.title}"?`} onClose={() => setDeleting(null)}>
          <p>This block is removed from your agency's library. This cannot be undone.</p>
          <div className="actions">
            <button
              type="button"
              className="btn btn-danger"
              onClick={() => {
                const target = deleting;
                setDeleting(null);
                void act(async () => {
                  await deleteBlock(target.id);
                  setEditor((s) => (s.id === target.id ? EMPTY_EDITOR : s));
                });
              }}
            >
              Delete block
            </button>
            <button type="button" className="btn" onClick={() => setDeleting(null)}>
              Keep it
            </button>
          </div>
        </ModalDialog>
      )}
    </div>
  );
}
