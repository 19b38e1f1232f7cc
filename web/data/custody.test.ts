import { describe, expect, it } from 'vitest';
import { bucketPolicyJson, custodyView, parseProvisionResult, trustPolicyJson } from './custody';

describe('custody', () => {
  it('reads the tenant fields, missing ones as null and unknown statuses as unset', () => {
    const view = custodyView({ id: 't', custodyMode: 'byo_s3', byoBucket: 'b', byoConnectionStatus: 'verifying' });
    expect(view).toMatchObject({ custodyMode: 'byo_s3', bucket: 'b', bucketRegion: null, connectionStatus: 'unset' });
  });

  it.each([
    ['JSON text', '{"externalId":"x","ledgroveAccountId":"123","status":"pending"}', { externalId: 'x', ledgroveAccountId: '123', status: 'pending' }],
    ['a record', { externalId: 'x', status: 'odd' }, { externalId: 'x', ledgroveAccountId: null, status: 'unset' }],
    ['text that does not parse', '{', { externalId: null, ledgroveAccountId: null, status: 'unset' }],
    ['a list', '[1]', { externalId: null, ledgroveAccountId: null, status: 'unset' }],
  ])('reads a provisioning answer of %s', (_name, raw, expected) => {
    expect(parseProvisionResult(raw)).toEqual(expected);
  });

  it('writes the trust policy with its members in order', () => {
    expect(trustPolicyJson('123456789012', 'lg-1')).toBe(`{
  "Version": "2012-10-17",
  "Statement": [
    {
      "Effect": "Allow",
      "Principal": {
        "AWS": "arn:aws:iam::123456789012:root"
      },
      "Action": "sts:AssumeRole",
      "Condition": {
        "StringEquals": {
          "sts:ExternalId": "lg-1"
        }
      }
    }
  ]
}`);
  });

  it('scopes the permission policy to the bucket, its placeholder when none is typed', () => {
    const resources = (name: string) => (JSON.parse(bucketPolicyJson(name)) as { Statement: { Resource: string }[] }).Statement.map((s) => s.Resource);
    expect(resources('   ')).toEqual(['arn:aws:s3:::<YOUR_BUCKET>/tenant/*', 'arn:aws:s3:::<YOUR_BUCKET>']);
    expect(resources(' town-records ')).toEqual(['arn:aws:s3:::town-records/tenant/*', 'arn:aws:s3:::town-records']);
  });
});
