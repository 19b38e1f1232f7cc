// Custody of the agency's files in its own bucket: the tenant's fields as the panel shows
// them, and the two policy documents the agency's AWS administrator creates the role with.
import type { Tenant } from './models.generated';

export type ByoConnectionStatus = 'pending' | 'connected' | 'failed' | 'unset';

export interface CustodyView {
  custodyMode: string | null;
  bucket: string | null;
  bucketRegion: string | null;
  roleArn: string | null;
  externalId: string | null;
  ledgroveAccountId: string | null;
  connectionStatus: ByoConnectionStatus;
  connectionCheckedAt: string | null;
}

export interface ProvisionResult {
  externalId: string | null;
  ledgroveAccountId: string | null;
  status: ByoConnectionStatus;
}

export const BUCKET_PLACEHOLDER = '<YOUR_BUCKET>';

export const CUSTODY_STATUS_PILLS: Record<ByoConnectionStatus, { label: string; state: 'ok' | 'warn' | 'over' | 'neutral' }> = {
  connected: { label: 'Connected', state: 'ok' },
  pending: { label: 'Waiting to verify', state: 'warn' },
  failed: { label: 'Verification failed', state: 'over' },
  unset: { label: 'Not set up', state: 'neutral' },
};

export function byoConnectionStatus(value: unknown): ByoConnectionStatus {
  return value === 'pending' || value === 'connected' || value === 'failed' ? value : 'unset';
}

const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export function custodyView(tenant: Tenant | null | undefined): CustodyView {
  return {
    custodyMode: textOrNull(tenant?.custodyMode),
    bucket: textOrNull(tenant?.byoBucket),
    bucketRegion: textOrNull(tenant?.byoBucketRegion),
    roleArn: textOrNull(tenant?.byoRoleArn),
    externalId: textOrNull(tenant?.byoExternalId),
    ledgroveAccountId: textOrNull(tenant?.byoLedgroveAccountId),
    connectionStatus: byoConnectionStatus(tenant?.byoConnectionStatus),
    connectionCheckedAt: textOrNull(tenant?.byoConnectionCheckedAt),
  };
}

export function parseProvisionResult(raw: unknown): ProvisionResult {
  let value = raw;
  if (typeof raw === 'string') {
    try {
      value = JSON.parse(raw);
    } catch {
      value = null;
    }
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return { externalId: null, ledgroveAccountId: null, status: 'unset' };
  }
  const record = value as Record<string, unknown>;
  return {
    externalId: textOrNull(record['externalId']),
    ledgroveAccountId: textOrNull(record['ledgroveAccountId']),
    status: byoConnectionStatus(record['status']),
  };
}

/** Who may use the role: the service's account, and only with the agency's unique id. */
export function trustPolicyJson(accountId: string, externalId: string): string {
  const policy = {
    Version: '2012-10-17',
    Statement: [
      {
        Effect: 'Allow',
        Principal: { AWS: `arn:aws:iam::${accountId}:root` },
        Action: 'sts:AssumeRole',
        Condition: { StringEquals: { 'sts:ExternalId': externalId } },
      },
    ],
  };
  return JSON.stringify(policy, null, 2);
}

/** What the role may do: the objects under `tenant/` and the bucket's own listing and versioning. */
export function bucketPolicyJson(bucketName: string): string {
  const bucket = bucketName.trim() === '' ? BUCKET_PLACEHOLDER : bucketName.trim();
  const policy = {
    Version: '2012-10-17',
    Statement: [
      {
        Effect: 'Allow',
        Action: ['s3:GetObject', 's3:PutObject', 's3:DeleteObject', 's3:DeleteObjectVersion'],
        Resource: `arn:aws:s3:::${bucket}/tenant/*`,
      },
      {
        Effect: 'Allow',
        Action: ['s3:ListBucket', 's3:ListBucketVersions', 's3:GetBucketVersioning', 's3:GetBucketLocation'],
        Resource: `arn:aws:s3:::${bucket}`,
      },
    ],
  };
  return JSON.stringify(policy, null, 2);
}
