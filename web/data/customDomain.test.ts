import { describe, expect, it } from 'vitest';
import { hostnameProblem, normalizeHostname, parseCustomDomainState } from './customDomain';

describe('parseCustomDomainState', () => {
  it('reads a live address from JSON text', () => {
    const state = parseCustomDomainState(JSON.stringify({ v: 1, status: 'active', domain: ' Records.Town.GOV. ' }));
    expect(state).toMatchObject({ status: 'active', domain: 'records.town.gov', servingRecord: null, validationRecords: [] });
  });

  it('reads an unknown status as waiting for the CNAME and drops records without a value', () => {
    const state = parseCustomDomainState({
      status: 'issuing',
      domain: '',
      servingRecord: { type: 'CNAME', name: 'a.town.gov', value: '' },
      validationRecords: [{ name: '_x.a.town.gov', value: '_x.validation.test' }, { name: '_y', value: '' }, 'z'],
      failureReason: '',
    });
    expect(state).toEqual({
      v: 1,
      status: 'pending-cname',
      domain: null,
      servingRecord: null,
      validationRecords: [{ type: 'CNAME', name: '_x.a.town.gov', value: '_x.validation.test' }],
      failureReason: null,
      updatedAt: null,
    });
    expect(parseCustomDomainState('{').status).toBe('pending-cname');
  });
});

describe('hostnameProblem', () => {
  it.each([
    ['Records.Town.GOV.', null],
    ['town.gov', 'A bare domain'],
    ['portal.ledgrove.app', "inside Ledgrove's own domain"],
    ['ledgrove.app', "inside Ledgrove's own domain"],
    [`${'a'.repeat(64)}.town.gov`, 'Enter a valid subdomain'],
    [`${'a'.repeat(63)}.town.gov`, null],
    ['-records.town.gov', 'Enter a valid subdomain'],
    ['records', 'Enter a valid subdomain'],
    ['', null],
  ])('%s', (entry, problem) => {
    const found = hostnameProblem(normalizeHostname(entry));
    if (problem === null) expect(found).toBeNull();
    else expect(found).toContain(problem);
  });
});
