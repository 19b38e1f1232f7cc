// What the response library reads and writes: the agency's blocks, the open AI letter
// drafts with their requests, and the exemption catalogue the drafts cite from.
import { customMutations, type CustomMutations } from '../data/customMutations';
import { dataClient, listAll, raiseOnErrors, type DataClient } from '../data/dataClient';
import type { Request, ResponseCategory } from '../data/models.generated';
import { UserFacingError } from '../kit/errors';
import type { ExemptionOption } from '../letters/exemptionCatalogue';
import { loadExemptionCatalogue } from '../release/lettersData';
import { parseDraftProvenance, parseLetterDraft, type DraftProvenance, type LetterDraft } from '../letters/letterDraft';
import type { LibraryBlock } from './responseLibrary';
import { requireTenantId } from '../session/sessionTenant';

export interface OpenLetterDraft {
  id: string;
  requestId?: string;
  draft: LetterDraft;
  provenance?: DraftProvenance;
}

export type DraftRequest = Pick<Request, 'id' | 'displayId' | 'requesterName'>;

export interface ResponseLibraryData {
  blocks: LibraryBlock[];
  drafts: OpenLetterDraft[];
  requests: Map<string, DraftRequest>;
  exemptions: ExemptionOption[];
}

export async function loadResponseLibrary(client: DataClient = dataClient()): Promise<ResponseLibraryData> {
  const [blocks, rows, exemptions] = await Promise.all([
    listAll((page) =>
      client.models.CannedResponse.list({
        ...page,
        selectionSet: ['id', 'title', 'body', 'category', 'active', 'order', 'sourceDefaultKey'],
      }),
    ),
    listAll((page) =>
      client.models.Suggestion.list({
        ...page,
        filter: { kind: { eq: 'letter-draft' }, state: { eq: 'open' } },
        selectionSet: ['id', 'requestId', 'contentJson', 'provenanceJson'],
      }),
    ),
    // the catalogue only maps cited ids to letter paragraphs; without it a draft opens with none ticked
    loadExemptionCatalogue(client).catch((): ExemptionOption[] => []),
  ]);
  const drafts = rows.map((r): OpenLetterDraft => {
    const d: OpenLetterDraft = { id: r.id, draft: parseLetterDraft(r.contentJson) };
    if (typeof r.requestId === 'string' && r.requestId !== '') d.requestId = r.requestId;
    const provenance = parseDraftProvenance(r.provenanceJson);
    if (provenance !== undefined) d.provenance = provenance;
    return d;
  });
  const ids = [...new Set(drafts.flatMap((d) => (d.requestId === undefined ? [] : [d.requestId])))];
  const found = await Promise.all(
    ids.map(async (id) => {
      const got = await client.models.Request.get({ id }, { selectionSet: ['id', 'displayId', 'requesterName'] });
      raiseOnErrors(got, 'list failed');
      return got.data;
    }),
  );
  const requests = new Map<string, DraftRequest>();
  for (const r of found) if (r) requests.set(r.id, r);
  return { blocks, drafts, requests, exemptions };
}

export type LibraryMutations = Pick<CustomMutations, 'decideSuggestion'>;

export async function dismissLetterDraft(id: string, mutations: LibraryMutations = customMutations): Promise<void> {
  raiseOnErrors(await mutations.decideSuggestion({ suggestionId: id, decision: 'dismissed' }), 'dismiss failed');
}

export interface BlockEditorState {
  id?: string;
  title: string;
  category: ResponseCategory;
  body: string;
  sourceDefaultKey?: string;
}

export const EMPTY_EDITOR: BlockEditorState = Object.freeze({ title: '', category: 'other', body: '' });

/** The notice a save ends with. */
export function savedNotice(editor: BlockEditorState): string {
  const title = editor.title.trim();
  return editor.id !== undefined ? `Saved "${title}".` : `Added "${title}" to your library.`;
}

export async function saveBlock(editor: BlockEditorState, tenantId: () => Promise<string | undefined>, client: DataClient = dataClient()): Promise<void> {
  const title = editor.title.trim();
  const body = editor.body.trim();
  if (title === '' || body === '') throw new UserFacingError('Title and body are both required.');
  if (editor.id !== undefined) {
    raiseOnErrors(await client.models.CannedResponse.update({ id: editor.id, title, body, category: editor.category }), 'save failed');
    return;
  }
  const tenant = requireTenantId(await tenantId());
  raiseOnErrors(
    await client.models.CannedResponse.create({
      tenantId: tenant,
      title,
      body,
      category: editor.category,
      active: true,
      ...(editor.sourceDefaultKey !== undefined && { sourceDefaultKey: editor.sourceDefaultKey }),
    }),
    'create failed',
  );
}

export async function deleteBlock(id: string, client: DataClient = dataClient()): Promise<void> {
  raiseOnErrors(await client.models.CannedResponse.delete({ id }), 'delete failed');
}
