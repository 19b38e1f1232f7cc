// Thin wrappers over one write each: the first error message, or a fixed text.
import type { SetFileNodeFlagsArgs, UpdateMyNotificationPrefsArgs } from '../foundation/data/models.generated';
import { customMutations } from './customMutations';
import { dataClient, raiseOnErrors, type OperationResult } from './dataClient';
import { invalidateTenantCache } from './tenantCache';
import { parseProvisionResult, serializeSetupProgress, type GroupRoleRule, type ProvisionResult, type SetupProgress } from './tenantViews';

async function write<T>(call: Promise<OperationResult<T>>, fallback: string): Promise<OperationResult<T>> {
  const res = await call;
  raiseOnErrors(res, fallback);
  return res;
}

export type FileFlags = Omit<SetFileNodeFlagsArgs, 'fileId'>;

export async function setFileFlags(fileId: string, flags: FileFlags): Promise<void> {
  await write(dataClient().mutations.setFileNodeFlags({ fileId, ...flags }), 'could not update flags');
}

export async function startRescan(fileNodeId: string): Promise<void> {
  await write(dataClient().mutations.rescanFile({ fileNodeId }), 'could not start rescan');
}

export async function startReextraction(fileNodeId: string): Promise<void> {
  await write(dataClient().mutations.reextractContainer({ fileNodeId }), 'could not start re-extraction');
}

export interface EntraSsoSettings {
  directoryId: string;
  clientId: string;
  emailDomains: string[];
  groupRoleRules?: readonly GroupRoleRule[] | null;
}

export async function saveEntraSso(settings: EntraSsoSettings): Promise<void> {
  const rules = settings.groupRoleRules ?? [];
  await write(
    customMutations.setEntraSso({
      directoryId: settings.directoryId.trim(),
      clientId: settings.clientId.trim(),
      emailDomains: settings.emailDomains,
      groupIds: rules.map((r) => r.groupId),
      groupRoles: rules.map((r) => r.role),
    }),
    'setEntraSso failed',
  );
  invalidateTenantCache();
}

export async function provisionCustodyExternalId(): Promise<ProvisionResult> {
  const res = await write(dataClient().mutations.provisionByoExternalId({}), 'provisionByoExternalId failed');
  invalidateTenantCache();
  return parseProvisionResult(res.data);
}

export async function saveByoCustody(bucket: string, region: string, roleArn: string): Promise<void> {
  await write(
    customMutations.setByoCustody({ byoBucket: bucket.trim(), byoBucketRegion: region.trim(), byoRoleArn: roleArn.trim() }),
    'setByoCustody failed',
  );
  invalidateTenantCache();
}

export async function saveSetupProgress(tenantId: string, progress: SetupProgress): Promise<void> {
  await write(
    dataClient().models.Tenant.update({ id: tenantId, setupProgressJson: JSON.stringify(serializeSetupProgress(progress)) }),
    'could not save setup progress',
  );
  invalidateTenantCache();
}

export async function requestTestReminder(): Promise<void> {
  await write(dataClient().mutations.sendTestReminder({}), 'could not send the test reminder');
}

export async function saveMyNotificationPrefs(prefs: UpdateMyNotificationPrefsArgs): Promise<void> {
  await write(dataClient().mutations.updateMyNotificationPrefs(prefs), 'could not save your notification settings');
}

/** `status`, `rotate` or `disable`; the answer is the feed's JSON text, or ''. */
export async function updateCalendarFeed(op: 'status' | 'rotate' | 'disable'): Promise<string> {
  const res = await write(dataClient().mutations.setCalendarFeed({ op }), 'could not update your calendar feed');
  return typeof res.data === 'string' ? res.data : '';
}
