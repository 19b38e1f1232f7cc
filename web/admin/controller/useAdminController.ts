// The one controller of the administration and set-up pages: it loads every list the
// admin screens show, keeps the settings as an editable record beside the stored
// baseline, and saves one settings group per tenant update. Each page has its own.
import { useDepartmentsSlice } from '../departments/useDepartmentsSlice';
import { useExportSlice } from '../export/useExportSlice';
import { useMembersSlice } from '../members/useMembersSlice';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { loadAdminLists, saveTenantPatch, type Loaded, type TenantUpdate } from './adminData';
import { uploadBrandingImage } from '../../data/presignedUpload';
import { invalidateTenantCache, tenantBusinessCalendar } from '../../data/tenantCache';
import { agencyToday } from '../../deadlines/timeZones';
import { tenantTimeZone } from '../../deadlines/tenantCalendar';
import { buildDeadlineItems, countLights } from '../../deadlines/rollup';
import type { IntakeField, IntakeFieldPreset } from '../../intake/intakeFields';
import { friendlyError, UserFacingError } from '../../kit/errors';
import type { PortalBranding } from '../../portal/branding';
import { validateBrandImage, type BrandImageKind, type BrandingAsset } from '../../letters/letterhead';
import { nextEscalationTier, toggle, type EscalationTier } from './escalation';
import * as intake from './intakeEditing';
import { raoMembersOf } from './lists';
import {
  clonePolicy,
  isPolicyDomainDirty,
  policyDomainPatch,
  policyFromTenant,
  policySavedNotice,
  rebuildCleanGroups,
  POLICY_DOMAINS,
  type AdminPolicy,
  type PolicyDomain,
  type PolicyPair,
} from './policy';
import { useSectionActions, type AdminLists, type SectionHost } from './sections';

const EMPTY_LISTS: Loaded['lists'] = { depts: [], members: [], inventory: [], coverage: [], devices: [], tenant: null };

const perDomain = <T>(value: (domain: PolicyDomain) => T): Record<PolicyDomain, T> =>
  Object.fromEntries(POLICY_DOMAINS.map((d) => [d, value(d)])) as Record<PolicyDomain, T>;

export function useAdminController() {
  const [loaded, setLoaded] = useState<Loaded>({ lists: EMPTY_LISTS, requests: [], me: undefined });
  // one state, so a reload decides each group's fate against the edits as they stand then
  const [settingsPair, setSettingsPair] = useState<Partial<PolicyPair>>({});
  const { policy, baseline } = settingsPair;
  const setPolicyState = useCallback(
    (change: (p: AdminPolicy | undefined) => AdminPolicy | undefined) => setSettingsPair((s) => ({ ...s, policy: change(s.policy) })),
    [],
  );
  const storedIntakeKeys = useRef<ReadonlySet<string>>(new Set());
  const [error, setErrorText] = useState<string | null>(null);
  const [notice, setNoticeText] = useState<string | null>(null);
  // the place the error or notice is about, said there while it is shown: a settings group
  // (beside its Save button) or a section's row; none for the rest, said over the section
  const [messageAt, setMessageAt] = useState<PolicyDomain | string | undefined>();
  const setError = useCallback((message: string | null, at?: string) => {
    setErrorText(message);
    if (message !== null) setMessageAt(at);
  }, []);
  const setNotice = useCallback((message: string | null, at?: string) => {
    setNoticeText(message);
    if (message !== null) setMessageAt(at);
  }, []);
  /** Says a settings group's result or refusal beside its Save button. */
  const sayAt = useCallback((domain: PolicyDomain, said: { error: string } | { notice: string }) => {
    setMessageAt(domain);
    if ('error' in said) setErrorText(said.error);
    else setNoticeText(said.notice);
  }, []);
  const [policyCounters, setPolicyCounters] = useState<Record<PolicyDomain, number>>(() => perDomain(() => 0));
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  /** Reloads everything; `rebuild` names groups to take the stored values even when edited. */
  const load = useCallback(
    async (rebuild: readonly PolicyDomain[] = []) => {
      const { loaded: next, failure } = await loadAdminLists();
      if (!live.current) return;
      setLoaded(next);
      const tenant = next.lists.tenant;
      if (tenant !== null) {
        const read = policyFromTenant(tenant);
        storedIntakeKeys.current = new Set(read.intakeFields.map((f) => f.key));
        setSettingsPair((current) => rebuildCleanGroups(current, read, rebuild));
      }
      // a good load leaves an earlier error alone; every action clears it as it starts
      if (failure !== undefined) setError(friendlyError(failure));
    },
    [setError],
  );

  useEffect(() => {
    void load();
  }, [load]);

  const bumpPolicy = useCallback((domain: PolicyDomain, step: number) => setPolicyCounters((c) => ({ ...c, [domain]: c[domain] + step })), []);

  const { busy, run } = useSectionActions(load, setError, setNotice);

  const policyRef = useRef(policy);
  policyRef.current = policy;

  const savePolicyDomain = useCallback(
    async (domain: PolicyDomain): Promise<boolean> => {
      const current = policyRef.current;
      if (current === undefined) return false;
      bumpPolicy(domain, 1);
      setErrorText(null);
      setNoticeText(null);
      try {
        const patch = policyDomainPatch(domain, current);
        // the patch holds the group's Tenant fields, its JSON ones as records
        const clockDatesMoved = await saveTenantPatch(patch as TenantUpdate);
        if (!live.current) return true;
        sayAt(domain, { notice: policySavedNotice(domain, clockDatesMoved) });
        invalidateTenantCache();
        await load([domain]);
        return true;
      } catch (failure) {
        if (live.current) sayAt(domain, { error: friendlyError(failure) });
        return false;
      } finally {
        if (live.current) bumpPolicy(domain, -1);
      }
    },
    [bumpPolicy, load, sayAt],
  );

  /** Uploads one image under its group's busy counter; the record changes only when saved. */
  const uploadImage = useCallback(
    async (domain: PolicyDomain, kind: BrandImageKind, file: File, adopt: (asset: BrandingAsset) => void, done: string) => {
      if (policyRef.current === undefined) return;
      bumpPolicy(domain, 1);
      setErrorText(null);
      setNoticeText(null);
      try {
        const problem = validateBrandImage({ kind, contentType: file.type, size: file.size });
        if (problem !== undefined) throw new UserFacingError(problem);
        const uploaded = await uploadBrandingImage({ kind, contentType: file.type, body: file });
        if (!live.current) return;
        adopt({
          url: uploaded.publicUrl,
          key: uploaded.key ?? '',
          contentType: uploaded.contentType ?? file.type,
          size: uploaded.size ?? file.size,
        });
        sayAt(domain, { notice: done });
      } catch (failure) {
        if (live.current) sayAt(domain, { error: friendlyError(failure) });
      } finally {
        if (live.current) bumpPolicy(domain, -1);
      }
    },
    [bumpPolicy, sayAt],
  );

  const edit = useCallback((change: (p: AdminPolicy) => AdminPolicy) => setPolicyState((p) => (p === undefined ? p : change(p))), [setPolicyState]);

  const uploadLetterheadLogo = useCallback(
    (file: File) =>
      uploadImage(
        'letterhead',
        'letterhead-logo',
        file,
        (asset) => edit((p) => ({ ...p, letterheadLogo: asset })),
        'Logo uploaded — click Save to apply it to the letterhead.',
      ),
    [edit, uploadImage],
  );

  const setPortalBranding = useCallback((patch: Partial<PortalBranding>) => edit((p) => ({ ...p, portalBranding: { ...p.portalBranding, ...patch } })), [edit]);

  const uploadPortalAsset = useCallback(
    (kind: 'portal-logo' | 'portal-header', file: File) =>
      kind === 'portal-logo'
        ? uploadImage('portal', kind, file, (a) => setPortalBranding({ logoUrl: a.url }), 'Portal logo uploaded — click Save to apply it to the portal.')
        : uploadImage(
            'portal',
            kind,
            file,
            (a) => setPortalBranding({ headerImageUrl: a.url }),
            'Portal header image uploaded — click Save to apply it to the portal.',
          ),
    [setPortalBranding, uploadImage],
  );

  const editTiers = useCallback(
    (change: (tiers: EscalationTier[]) => EscalationTier[]) => edit((p) => ({ ...p, escalationTiers: change(p.escalationTiers) })),
    [edit],
  );
  const editFields = useCallback((change: (fields: IntakeField[]) => IntakeField[]) => edit((p) => ({ ...p, intakeFields: change(p.intakeFields) })), [edit]);
  const editPreview = useCallback(
    (change: (types: string[]) => string[]) => edit((p) => ({ ...p, supportedPreviewTypes: change(p.supportedPreviewTypes) })),
    [edit],
  );

  const settings = useMemo(
    () => ({
      setPolicy: (next: AdminPolicy) => setPolicyState(() => next),
      /** Back to the stored values, as when the user leaves a section discarding edits. */
      discardPolicyChanges: () => setSettingsPair((s) => (s.policy === undefined || s.baseline === undefined ? s : { ...s, policy: clonePolicy(s.baseline) })),
      setEscalationTier: (index: number, patch: Partial<EscalationTier>) => editTiers((tiers) => tiers.map((t, i) => (i === index ? { ...t, ...patch } : t))),
      toggleEscalationRole: (index: number, role: string) =>
        editTiers((tiers) => tiers.map((t, i) => (i === index ? { ...t, roles: toggle(t.roles, role) } : t))),
      addEscalationTier: () => editTiers((tiers) => [...tiers, nextEscalationTier(tiers)]),
      removeEscalationTier: (index: number) => editTiers((tiers) => tiers.filter((_, i) => i !== index)),
      setIntakeField: (index: number, patch: Partial<IntakeField>) => editFields((f) => intake.setIntakeField(f, index, patch)),
      setHelpText: (index: number, value: string) => editFields((f) => intake.setHelpText(f, index, value)),
      setOptionalField: (index: number, member: intake.OptionalFieldMember, value: string) =>
        editFields((f) => intake.setOptionalField(f, index, member, value)),
      setFieldFormat: (index: number, presetKey: string) => editFields((f) => intake.setFieldFormat(f, index, presetKey)),
      addIntakeField: () => editFields((f) => intake.addIntakeField(f)),
      addPresetField: (preset: IntakeFieldPreset) => editFields((f) => intake.addPresetField(f, preset)),
      removeIntakeField: (index: number) => editFields((f) => intake.removeIntakeField(f, index)),
      moveIntakeField: (index: number, step: -1 | 1) => editFields((f) => intake.moveIntakeField(f, index, step)),
      relabelIntakeField: (index: number, label: string) => editFields((f) => intake.relabelIntakeField(f, index, label, storedIntakeKeys.current)),
      addPreviewType: () => editPreview((t) => [...t, '']),
      setPreviewType: (index: number, value: string) => editPreview((t) => t.map((v, i) => (i === index ? value : v))),
      removePreviewType: (index: number) => editPreview((t) => t.filter((_, i) => i !== index)),
    }),
    [editFields, editPreview, editTiers, setPolicyState],
  );

  const policyBusy = useMemo(() => perDomain((d) => policyCounters[d] > 0), [policyCounters]);
  const policyDirty = useMemo(() => perDomain((d) => isPolicyDomainDirty(d, policy, baseline)), [policy, baseline]);
  const anyPolicyDirty = POLICY_DOMAINS.some((d) => policyDirty[d]);

  const lists: AdminLists = useMemo(() => ({ ...loaded.lists, me: loaded.me, raoMembers: raoMembersOf(loaded.lists.members, loaded.me) }), [loaded]);
  const openItems = useMemo(
    () => buildDeadlineItems(loaded.requests, tenantBusinessCalendar(loaded.lists.tenant), agencyToday(tenantTimeZone(loaded.lists.tenant))),
    [loaded],
  );
  const openCounts = useMemo(() => countLights(openItems), [openItems]);

  const host: SectionHost = useMemo(() => ({ busy, run, lists, setError, setNotice }), [busy, run, lists, setError, setNotice]);
  const departments = useDepartmentsSlice(host);
  const people = useMembersSlice(host, openItems);
  const exportSlice = useExportSlice(host);

  const core = {
    error,
    notice,
    messageAt,
    setError,
    setNotice,
    load,
    policy,
    baseline,
    policyBusy,
    policyDirty,
    anyPolicyDirty,
    openItems,
    openCounts,
    savePolicyDomain,
    uploadLetterheadLogo,
    uploadPortalAsset,
    setPortalBranding,
    ...settings,
  };
  return { ...core, ...lists, busy, ...departments, ...people, ...exportSlice };
}

export type AdminController = ReturnType<typeof useAdminController>;
