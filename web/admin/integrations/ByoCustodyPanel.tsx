import { useState } from 'react';
import { loadCustody, provisionCustodyExternalId, saveByoCustody } from '../../data/integrations';
import { useLoad, useWrite } from '../../data/loadAndWrite';
import { Banner, FormField, InfoTip, StatusPill } from '../../kit';
import { CopyField } from './CopyField';
import { BUCKET_PLACEHOLDER, CUSTODY_STATUS_PILLS, bucketPolicyJson, trustPolicyJson, type CustodyView, type ProvisionResult } from '../../data/custody';
import { localDateTime, usePanelError } from './panelState';

export const NEW_ID_QUESTION =
  'Generate a new ID? The current ID stops working at once: Ledgrove cannot reach your bucket until you put the new ID in your role’s trust policy.';

function CustodyForm({ view, reload }: { view: CustodyView; reload: () => Promise<void> }) {
  const [bucket, setBucket] = useState(view.bucket ?? '');
  const [region, setRegion] = useState(view.bucketRegion ?? '');
  const [roleArn, setRoleArn] = useState(view.roleArn ?? '');
  const [provisioned, setProvisioned] = useState<ProvisionResult | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const failure = usePanelError();
  const write = useWrite(failure, reload);
  const busy = write.busy;
  const externalId = provisioned?.externalId ?? view.externalId;
  const accountId = provisioned?.ledgroveAccountId ?? view.ledgroveAccountId;
  const canSave = bucket.trim() !== '' && region.trim() !== '' && roleArn.trim() !== '' && !busy;

  const act = (work: () => Promise<void>, doneNotice: string) => {
    setNotice(null);
    void write.run(work).then((ok) => {
      if (ok) setNotice(doneNotice);
    });
  };

  return (
    <>
      {view.custodyMode !== 'byo_s3' && (
        <Banner tone="info" live={false}>
          Your files aren’t set to use your own storage yet. Choose <strong>Your own storage</strong> under Settings → where files are stored, then come back to
          finish connecting your bucket.
        </Banner>
      )}
      {failure.text !== null && (
        <Banner tone="over" title="Couldn't update storage connection">
          {failure.text}
        </Banner>
      )}
      {notice !== null && <Banner tone="info">{notice}</Banner>}
      <ol className="integration-steps">
        <li>
          <p>
            <strong>Generate your unique ID.</strong> Re-running rotates it (the old value stops working).
          </p>
          <button
            type="button"
            className="btn"
            disabled={busy}
            onClick={() => {
              // a new ID breaks the role that trusts the current one until its policy is updated
              if (externalId !== null && !window.confirm(NEW_ID_QUESTION)) return;
              act(async () => {
                setProvisioned(await provisionCustodyExternalId());
              }, "A unique ID has been generated. Add it to your AWS role's trust policy below.");
            }}
          >
            {externalId !== null ? 'Generate a new ID' : 'Begin storage setup'}
          </button>
          {externalId !== null && <CopyField label="Your unique external ID" value={externalId} />}
        </li>
        <li>
          <p>
            <strong>Create the role in your AWS account.</strong> Deploy this CloudFormation, or create the role by hand with the trust and permission policies
            below. Replace <span className="mono">{BUCKET_PLACEHOLDER}</span> with your bucket name.
          </p>
          {externalId !== null && accountId !== null ? (
            <CopyField label="Trust policy (who may use the role)" value={trustPolicyJson(accountId, externalId)} multiline />
          ) : (
            <p className="muted">Generate your unique ID above to fill in the trust policy.</p>
          )}
          <CopyField label="Permission policy (what the role may do)" value={bucketPolicyJson(bucket)} multiline />
          <p className="field-hint">
            Enable bucket versioning — Ledgrove’s purge verifies it. The role is scoped to the <span className="mono">tenant/</span> key prefix only.
          </p>
        </li>
        <li>
          <p>
            <strong>Record the bucket and role here.</strong>
          </p>
          <div className="field-row">
            <FormField label="Bucket name">
              <input
                className="input mono"
                value={bucket}
                placeholder="my-agency-records"
                aria-label="BYO-S3 bucket name"
                disabled={busy}
                onChange={(e) => setBucket(e.target.value)}
              />
            </FormField>
            <FormField label="Bucket region">
              <input
                className="input mono"
                value={region}
                placeholder="us-east-1"
                aria-label="BYO-S3 bucket region"
                disabled={busy}
                onChange={(e) => setRegion(e.target.value)}
              />
            </FormField>
          </div>
          <FormField label="Role ARN">
            <input
              className="input mono"
              value={roleArn}
              placeholder="arn:aws:iam::123456789012:role/LedgroveCustody"
              aria-label="BYO-S3 cross-account role ARN"
              disabled={busy}
              onChange={(e) => setRoleArn(e.target.value)}
            />
          </FormField>
          <button
            type="button"
            className="btn btn-primary"
            disabled={!canSave}
            onClick={() =>
              act(
                () => saveByoCustody(bucket, region, roleArn),
                'Saved. Ledgrove will verify the connection — status will move to Connected once the check passes.',
              )
            }
          >
            Save storage connection
          </button>
        </li>
      </ol>
      {view.connectionCheckedAt !== null && <p className="integration-meta">Last checked {localDateTime(view.connectionCheckedAt)}.</p>}
    </>
  );
}

/** Custody of the agency's files in a bucket it owns. */
export function ByoCustodyPanel() {
  const loadFailure = usePanelError();
  const { value, reload } = useLoad(loadCustody, loadFailure);
  const pill = value === undefined ? null : CUSTODY_STATUS_PILLS[value.connectionStatus];
  return (
    <section className="card card-pad integration-card" aria-labelledby="byo-heading">
      <header className="integration-head">
        <h3 id="byo-heading">Your own storage (bring-your-own S3)</h3>
        {pill !== null && <StatusPill state={pill.state} label={pill.label} />}
      </header>
      {value === undefined ? (
        loadFailure.text !== null ? (
          <Banner tone="over" title="Couldn't load storage connection">
            {loadFailure.text}
          </Banner>
        ) : (
          <p>Loading storage connection…</p>
        )
      ) : (
        <>
          <p>
            Keep your records in an Amazon S3 bucket that <strong>you</strong> own — Ledgrove holds only pointers, hashes, and the audit trail. Ledgrove
            connects by assuming a role you create, scoped to one bucket, using a unique ID so no one else can use that role.{' '}
            <InfoTip label="About bring-your-own storage">
              This is an IT task in your AWS account. You generate a unique ID here, create a role with it in the supplied CloudFormation template, then paste
              the bucket and role details back. Ledgrove never holds standing credentials — it assumes the role per operation.
            </InfoTip>
          </p>
          <CustodyForm view={value} reload={reload} />
        </>
      )}
    </section>
  );
}
