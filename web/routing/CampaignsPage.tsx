// Campaigns: near-identical requests found by the detector, confirmed as one group under a
// main request, split, dissolved, and answered with one letter that each member gets on its own.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Link } from 'react-router';
import { QUIET_REPORT, useLoad } from '../data/loadAndWrite';
import { listRequestsForCampaigns } from '../intake/campaignCandidates';
import { detectCampaigns, type CampaignCandidate, type CampaignGroup } from '../intake/nearDuplicates';
import { Banner, DoneBanner, EmptyState, ErrorBanner, InfoTip, ScrollTable, StatusPill, StepHeader, useUnsavedWorkGuard } from '../kit';
import { countOf } from '../kit/labels';
import { composerProblem, emptyComposerState, NO_TEMPLATE_TEXT, type LetterComposerState } from '../letters/composer';
import { agencyParagraphs, type ExemptionOption } from '../letters/exemptionCatalogue';
import { loadExemptionCatalogue, loadLetterhead } from '../release/lettersData';
import { EMPTY_LETTERHEAD, type Letterhead } from '../letters/letterhead';
import { LetterComposer } from '../release/letters/LetterComposer';
import { letterTemplateFor } from '../letters/letterPack';
import {
  campaignFillIns,
  confirmCampaign,
  GROUP_ROLE_LABELS,
  matchCards,
  removeMembership,
  removeMemberships,
  requestTextView,
  respondToMembers,
  UNDO_OFFER_MS,
  type CardPlace,
  type MemberResult,
} from './campaigns';

interface PendingUndo {
  groupId: string;
  requestIds: string[];
  until: number;
}

interface CardState {
  mainId: string | undefined;
  composer: LetterComposerState;
  /** the response typed in the composer and not sent to every member yet */
  unsent: boolean;
  splitIds: string[] | undefined;
  busy: boolean;
  note: string | undefined;
  error: string | undefined;
  responseResults: MemberResult[];
  ungroupFailures: MemberResult[];
  undo: PendingUndo | undefined;
}

function freshCard(group: CampaignGroup): CardState {
  return {
    mainId: group.members.find((m) => m.campaignRole === 'master')?.id,
    composer: emptyComposerState('acknowledgment'),
    unsent: false,
    splitIds: undefined,
    busy: false,
    note: undefined,
    error: undefined,
    responseResults: [],
    ungroupFailures: [],
    undo: undefined,
  };
}

export const LEAVE_CAMPAIGN_QUESTION = 'A campaign response has not been sent. Leave this page and discard it?';

// the service's words when a member's letter has nothing on the main request to follow
const MAIN_REQUEST_FIRST = 'send it to the main request first';

const NO_EXEMPTIONS: readonly ExemptionOption[] = [];

const loadGroups = async () => detectCampaigns(await listRequestsForCampaigns());

export function CampaignsPage() {
  const [loadFailed, setLoadFailed] = useState(false);
  const report = useMemo(() => ({ showError: () => setLoadFailed(true), clearError: () => setLoadFailed(false) }), []);
  const { value: groups, loading, reload } = useLoad(loadGroups, report);
  // both only improve the composer: a failure leaves the empty letterhead and no exemptions
  const { value: letterhead = EMPTY_LETTERHEAD } = useLoad(loadLetterhead, QUIET_REPORT);
  const { value: exemptions = NO_EXEMPTIONS } = useLoad(loadExemptionCatalogue, QUIET_REPORT);
  const [cards, setCards] = useState<ReadonlyMap<string, CardState>>(new Map());
  const places = useRef<CardPlace[]>([]);
  const nextKey = useRef(0);

  // each group keeps its card across reloads, also when confirming, undoing or dissolving changes its id
  const placed = useMemo(() => {
    if (groups === undefined) return [];
    const next = matchCards(groups, places.current, () => `card-${nextKey.current++}`);
    places.current = next;
    return next;
  }, [groups]);

  const cardOf = (key: string, group: CampaignGroup) => cards.get(key) ?? freshCard(group);
  // a response typed in any shown card asks before the page is left
  useUnsavedWorkGuard(
    placed.some((p) => cards.get(p.key)?.unsent === true),
    LEAVE_CAMPAIGN_QUESTION,
  );
  const patchCard = useCallback((key: string, group: CampaignGroup, patch: Partial<CardState>) => {
    setCards((all) => new Map(all).set(key, { ...(all.get(key) ?? freshCard(group)), ...patch }));
  }, []);

  return (
    <div className="campaigns-page stack">
      <StepHeader
        kicker="Campaigns"
        title="Campaigns"
        lede={
          <>
            Near-identical requests that arrived close together — likely the same campaign sent to your agency. These are only <strong>suggestions</strong>{' '}
            until you confirm them.{' '}
            <InfoTip label="How campaigns work">
              Each request keeps its own legal deadline. Nothing is grouped or answered together until you confirm a campaign and pick a main request. After
              that you can write one response and reuse it across the others — but each is still sent and recorded separately.
            </InfoTip>
          </>
        }
      />
      {loadFailed && (
        <Banner tone="over" icon="⚠" title="Something went wrong">
          We could not load campaigns just now. Please try again in a moment.
        </Banner>
      )}
      {groups === undefined && loading && (
        <p role="status" className="muted">
          Looking through recent requests for groups of similar requests…
        </p>
      )}
      {groups !== undefined && groups.length === 0 && <EmptyState title="Quiet desk" body="No groups of similar requests in recent intake." />}
      {groups?.map((group, i) => {
        const key = placed[i]?.key ?? group.groupId;
        return (
          <CampaignCard
            key={key}
            group={group}
            card={cardOf(key, group)}
            patch={(p) => patchCard(key, group, p)}
            reload={reload}
            letterhead={letterhead}
            exemptions={exemptions}
            idPrefix={key}
          />
        );
      })}
    </div>
  );
}

interface CampaignCardProps {
  group: CampaignGroup;
  card: CardState;
  patch: (p: Partial<CardState>) => void;
  reload: () => Promise<void>;
  letterhead: Letterhead;
  exemptions: readonly ExemptionOption[];
  idPrefix: string;
}

const failedOf = (results: readonly MemberResult[]) => results.filter((r) => !r.ok);

function CampaignCard({ group, card, patch, reload, letterhead, exemptions, idPrefix }: CampaignCardProps) {
  const { members, persisted } = group;
  const [now, setNow] = useState(() => Date.now());
  const messages = useRef<HTMLDivElement>(null);
  const displayOf = (id: string) => members.find((m) => m.id === id)?.displayId ?? id;
  const splitting = card.splitIds !== undefined;
  const offer = card.undo !== undefined && card.undo.until > now ? card.undo : undefined;
  const others = members.filter((m) => m.id !== card.mainId);

  // the Undo offer ends by itself when its window closes
  useEffect(() => {
    if (card.undo === undefined) return;
    const timer = window.setTimeout(() => setNow(Date.now()), Math.max(0, card.undo.until - Date.now()));
    return () => window.clearTimeout(timer);
  }, [card.undo]);

  // a refusal brings itself into view and takes focus (the kit's error banner); a note is scrolled to,
  // and takes focus when the button pressed went away or was disabled (the kit's done banner)
  useEffect(() => {
    if (card.note !== undefined) messages.current?.scrollIntoView?.({ block: 'nearest' });
  }, [card.note]);
  const said = useMemo(() => (card.note === undefined ? null : { text: card.note }), [card.note]);

  // one action at a time: busy, the calls in turn, then the groups read again
  const act = async (work: () => Promise<Partial<CardState>>, failureText: string) => {
    if (card.busy) return;
    patch({ busy: true, error: undefined, note: undefined });
    let outcome: Partial<CardState>;
    try {
      outcome = await work();
    } catch {
      outcome = { error: failureText };
    }
    await reload();
    patch({ busy: false, ...outcome });
  };

  const confirm = () => {
    if (card.mainId === undefined) {
      patch({ error: 'Pick the main request before confirming.', note: undefined });
      return;
    }
    const mainId = card.mainId;
    const groupId = crypto.randomUUID();
    void act(async () => {
      const requestIds = await confirmCampaign({ groupId, masterRequestId: mainId, memberIds: members.map((m) => m.id), detectorRef: group.groupId });
      const until = Date.now() + UNDO_OFFER_MS;
      setNow(Date.now());
      return { note: 'Campaign confirmed.', undo: { groupId, requestIds, until }, ungroupFailures: [] };
    }, 'We could not confirm the campaign just now. Please try again.');
  };

  const undo = () => {
    if (offer === undefined) return;
    const { requestIds } = offer;
    void act(async () => {
      const failed = failedOf(await removeMemberships(requestIds));
      return {
        undo: undefined,
        ungroupFailures: failed,
        note:
          failed.length === 0
            ? 'Campaign undone — each request is on its own again.'
            : 'Undo finished, but some requests could not be un-grouped. Use Remove on those rows.',
      };
    }, 'We could not undo the campaign just now. Please try again.');
  };

  const dissolve = () =>
    void act(async () => {
      // a similar request beside the group that was never in it (or was split off) has nothing to leave
      const failed = failedOf(await removeMemberships(members.filter((m) => (m.campaignGroupId ?? '') !== '').map((m) => m.id)));
      return {
        undo: undefined,
        ungroupFailures: failed,
        note:
          failed.length === 0 ? 'Campaign dissolved — every request is on its own again.' : 'Some requests could not be un-grouped. Use Remove on those rows.',
      };
    }, 'We could not dissolve the campaign just now. Please try again.');

  const split = () => {
    const ids = card.splitIds ?? [];
    if (ids.length === 0) {
      patch({ error: 'Pick at least one request to split out.' });
      return;
    }
    void act(async () => {
      const failed = failedOf(await removeMemberships(ids));
      return {
        splitIds: undefined,
        ungroupFailures: failed,
        note:
          failed.length === 0
            ? `Split ${countOf(ids.length, 'request')} out of the campaign.`
            : 'Some requests could not be split out. Use Remove on those rows.',
      };
    }, 'We could not split the campaign just now. Please try again.');
  };

  const remove = (requestId: string) =>
    void act(async () => {
      await removeMembership(requestId);
      return { note: 'Request removed from the campaign.' };
    }, 'We could not remove that request just now. Please try again.');

  const respond = () => {
    if (card.mainId === undefined) return;
    const template = letterTemplateFor(card.composer.templateKind);
    // each member's own requester, reference and received date are filled by the service
    const problem = composerProblem({ template, state: card.composer, perRequest: true });
    if (problem !== undefined) {
      patch({ error: problem, note: undefined });
      return;
    }
    if (template === undefined) {
      patch({ error: NO_TEMPLATE_TEXT, note: undefined });
      return;
    }
    const composition = {
      templateKind: template.kind,
      fillIns: campaignFillIns(template, letterhead, card.composer.values),
      exemptionRefs: card.composer.exemptionRefs,
      agencyParagraphs: agencyParagraphs(exemptions),
    };
    const masterRequestId = card.mainId;
    const memberRequestIds = members.map((m) => m.id).filter((id) => id !== masterRequestId);
    void act(async () => {
      const results = await respondToMembers({
        groupId: group.groupId,
        masterRequestId,
        memberRequestIds,
        composition,
      });
      const ok = results.filter((r) => r.ok).length;
      // sent to whoever could take it: what is left is said per member, not asked about on leaving
      return {
        responseResults: results,
        unsent: false,
        note: `Response sent to ${ok} of ${countOf(memberRequestIds.length, 'request')} — each sent and recorded separately.`,
      };
    }, 'We could not send the responses just now. Please try again.');
  };

  const roleLabel = (m: CampaignCandidate) =>
    m.campaignRole === 'master' || m.campaignRole === 'member' ? GROUP_ROLE_LABELS[m.campaignRole] : persisted ? '—' : GROUP_ROLE_LABELS.member;
  const tableId = `${idPrefix}-table`;
  const headingId = `${idPrefix}-heading`;
  const ticked = card.splitIds ?? [];

  return (
    <section className="card card-pad stack campaign-card" aria-labelledby={headingId}>
      <h2 id={headingId}>
        {countOf(members.length, 'near-identical request')}{' '}
        {persisted ? <StatusPill state="ok" size="sm" label="Confirmed campaign" /> : <StatusPill state="warn" size="sm" label="Possible campaign" />}
      </h2>
      {persisted && offer !== undefined && (
        <Banner
          tone="campaign"
          title="Campaign confirmed"
          actions={
            <button type="button" className="btn btn-sm" disabled={card.busy} onClick={undo}>
              Undo
            </button>
          }
        >
          Grouped {countOf(offer.requestIds.length, 'request')}. Confirmed by mistake? Undo puts each request back on its own.
        </Banner>
      )}
      <ScrollTable label="Requests in this campaign">
        <table className="ledger" id={tableId}>
          <caption className="sr-only">Requests in this campaign</caption>
          <thead>
            <tr>
              {!persisted && <th scope="col">Main</th>}
              {splitting && <th scope="col">Split out</th>}
              <th scope="col">Request</th>
              <th scope="col">Role</th>
              <th scope="col">Arrived</th>
              <th scope="col">Request text</th>
              {persisted && !splitting && <th scope="col">Actions</th>}
            </tr>
          </thead>
          <tbody>
            {members.map((m) => {
              const text = requestTextView(m.sourceText);
              return (
                <tr key={m.id}>
                  {!persisted && (
                    <td>
                      <input
                        type="radio"
                        name={`${idPrefix}-main`}
                        aria-label={`Use ${m.displayId} as the main request`}
                        checked={card.mainId === m.id}
                        disabled={card.busy}
                        onChange={() => patch({ mainId: m.id })}
                      />
                    </td>
                  )}
                  {splitting && (
                    <td>
                      {m.id === card.mainId ? (
                        <span title="The main request stays — use Dissolve to un-group everything.">—</span>
                      ) : (
                        <input
                          type="checkbox"
                          aria-label={`Split ${m.displayId} out of this campaign`}
                          checked={ticked.includes(m.id)}
                          disabled={card.busy}
                          onChange={(e) => patch({ splitIds: e.target.checked ? [...ticked, m.id] : ticked.filter((id) => id !== m.id) })}
                        />
                      )}
                    </td>
                  )}
                  <td>
                    <Link to={`/requests/${m.id}`} className="mono">
                      {m.displayId}
                    </Link>
                  </td>
                  <td>{roleLabel(m)}</td>
                  <td className="mono">{(m.arrivalAt ?? '').slice(0, 10)}</td>
                  <td>
                    {text.folded ? (
                      <details>
                        <summary>
                          <span aria-hidden="true">Show full text</span>
                          <span className="sr-only">Show full request text</span>
                        </summary>
                        {text.text}
                      </details>
                    ) : (
                      text.text
                    )}
                  </td>
                  {persisted && !splitting && (
                    <td>
                      <button type="button" className="btn btn-sm" disabled={card.busy} onClick={() => remove(m.id)} aria-label={`Remove ${m.displayId}`}>
                        Remove
                      </button>
                    </td>
                  )}
                </tr>
              );
            })}
          </tbody>
        </table>
      </ScrollTable>

      {!persisted && (
        <>
          <p>
            Pick the <strong>main request</strong> — the one whose response you will reuse — then confirm.{' '}
            <InfoTip label="What confirming a campaign does">
              Confirming just records the grouping. Each request keeps its own legal deadline, and nothing is answered together.
            </InfoTip>
          </p>
          <div className="actions">
            <button type="button" className="btn btn-primary" disabled={card.busy} onClick={confirm}>
              Confirm campaign
            </button>
          </div>
        </>
      )}

      {persisted && splitting && (
        <div className="stack">
          <p>
            Check the requests to break out into their own. The rest stay grouped; the split-off requests return to individual status (you can re-group them
            later).
          </p>
          <div className="actions">
            <button type="button" className="btn btn-primary" disabled={card.busy || ticked.length === 0} onClick={split}>
              Split out {countOf(ticked.length, 'request')}
            </button>
            <button type="button" className="btn" disabled={card.busy} onClick={() => patch({ splitIds: undefined })}>
              Cancel
            </button>
          </div>
        </div>
      )}

      {persisted && !splitting && (
        <>
          <section className="stack" aria-labelledby={`${idPrefix}-respond`}>
            <h3 id={`${idPrefix}-respond`}>Respond to campaign</h3>
            <p>
              Reuse the main request’s response across the {countOf(others.length, 'other request')}.{' '}
              <InfoTip label="How responding to a campaign works">
                Each request is sent and recorded separately and keeps its own legal deadline — this never answers them as one. The wording comes from the same
                letter templates and letterhead you use everywhere else.
              </InfoTip>
            </p>
            <LetterComposer
              state={card.composer}
              onChange={(c) => patch({ composer: { ...card.composer, ...c }, unsent: true })}
              letterhead={letterhead}
              exemptionOptions={exemptions}
              disabled={card.busy}
              idPrefix={`${idPrefix}-lc`}
              perRequest
            />
            <div className="actions">
              <button type="button" className="btn btn-primary" disabled={card.busy} onClick={respond}>
                Respond to campaign
              </button>
            </div>
          </section>
          <div className="actions">
            {members.length >= 2 && (
              <button type="button" className="btn" disabled={card.busy} onClick={() => patch({ splitIds: [], note: undefined, error: undefined })}>
                Split group
              </button>
            )}
            <button type="button" className="btn" disabled={card.busy} onClick={dissolve}>
              Dissolve group
            </button>
            <InfoTip label="Split vs. dissolve a campaign">
              <strong>Split</strong> breaks a chosen few requests out into their own, leaving the rest grouped. <strong>Dissolve</strong> un-groups every
              request so each is on its own again. Neither changes any request’s legal deadline, files, or letters.
            </InfoTip>
          </div>
        </>
      )}

      <div ref={messages} className="stack">
        <ErrorBanner text={card.error ?? null} />
        <DoneBanner done={said} />
        <div role="status">
          {card.ungroupFailures.length > 0 && (
            <ul>
              {card.ungroupFailures.map((f) => (
                <li key={f.requestId}>{displayOf(f.requestId)} could not be un-grouped. Use Remove on that row.</li>
              ))}
            </ul>
          )}
          {card.mainId !== undefined && failedOf(card.responseResults).some((f) => f.error?.includes(MAIN_REQUEST_FIRST)) && (
            // a member's letter is the main request's, sent first from its own page
            <p>
              <Link to={`/requests/${card.mainId}#rd-letter`}>Send the letter to the main request {displayOf(card.mainId)}</Link>, then send to the members
              again.
            </p>
          )}
          {failedOf(card.responseResults).length > 0 && (
            <ul>
              {failedOf(card.responseResults).map((f) => (
                <li key={f.requestId}>
                  {displayOf(f.requestId)} could not be sent: {f.error ?? 'please try that one again.'}
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>
    </section>
  );
}
