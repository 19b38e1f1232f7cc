import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Tenant } from '../../data/models.generated';
import { invalidateTenantCache } from '../../data/tenantCache';
import { fakeDataClient } from '../../tests/support/fakeDataClient';
import { ByoCustodyPanel, NEW_ID_QUESTION } from './ByoCustodyPanel';
import { CopyField } from './CopyField';
import { SupportAccessPanel } from './SupportAccessPanel';
import { CustomDomainWidget } from './CustomDomainWidget';
import { SsoPanel } from './SsoPanel';

const fake = fakeDataClient();
vi.mock('aws-amplify/data', () => ({ generateClient: () => fake.client }));

afterEach(() => {
  invalidateTenantCache();
  fake.reset();
});

const withTenant = (tenant: Tenant) => fake.on('Tenant.list', async () => ({ data: [tenant] }));

describe('the integrations panels', () => {
  it('offers no connection test before sign-in is set up', async () => {
    withTenant({ id: 't' });
    render(<SsoPanel />);
    expect(await screen.findByText('Not set up')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Test connection' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Save sign-in settings' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('shows no trust policy while the service account is unknown', async () => {
    withTenant({ id: 't', custodyMode: 'byo_s3', byoExternalId: 'lg-1' });
    render(<ByoCustodyPanel />);
    expect(await screen.findByText('Generate your unique ID above to fill in the trust policy.')).toBeTruthy();
    expect(screen.queryByText('Trust policy (who may use the role)')).toBeNull();
    expect(screen.getByRole('button', { name: 'Generate a new ID' })).toBeTruthy();
    expect(screen.queryByText(/Your files aren’t set to use your own storage yet/)).toBeNull();
  });

  it('asks before a new ID replaces one a working role may trust', async () => {
    withTenant({ id: 't', custodyMode: 'byo_s3', byoExternalId: 'lg-1' });
    const provision = vi.fn(async () => ({ data: JSON.stringify({ externalId: 'lg-2', ledgroveAccountId: '123456789012' }) }));
    fake.on('mutations.provisionByoExternalId', provision);
    const ask = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    render(<ByoCustodyPanel />);
    fireEvent.click(await screen.findByRole('button', { name: 'Generate a new ID' }));
    expect(ask).toHaveBeenCalledWith(NEW_ID_QUESTION);
    expect(provision).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Generate a new ID' }));
    expect(await screen.findByText('lg-2')).toBeTruthy();
    expect(provision).toHaveBeenCalledTimes(1);
  });

  it.each<[string, Clipboard | undefined, string]>([
    ['the clipboard took it', { writeText: () => Promise.resolve() } as unknown as Clipboard, 'Copied'],
    ['the clipboard refused it', { writeText: () => Promise.reject(new Error('denied')) } as unknown as Clipboard, 'Copy failed'],
    ['there is no clipboard', undefined, 'Copy failed'],
  ])('says what a copy did when %s', async (_case, clipboard, label) => {
    const original = Object.getOwnPropertyDescriptor(navigator, 'clipboard');
    Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
    try {
      render(<CopyField label="Your unique external ID" value="lg-1" />);
      fireEvent.click(screen.getByRole('button', { name: 'Copy Your unique external ID' }));
      expect(await screen.findByRole('button', { name: `${label} Your unique external ID` })).toBeTruthy();
    } finally {
      if (original) Object.defineProperty(navigator, 'clipboard', original);
      else delete (navigator as { clipboard?: Clipboard }).clipboard;
    }
  });

  it('shows a grant as expired once its time has passed', async () => {
    vi.useFakeTimers({ now: new Date('2026-03-01T12:00:00Z') });
    try {
      const stored = JSON.stringify({ granted: true, expiresAt: '2026-03-01T12:30:00Z', grantedBy: 'ann@town.gov' });
      render(<SupportAccessPanel consentRaw={stored} onChanged={() => undefined} />);
      expect(screen.getByText(/Support access GRANTED until .* \(granted by ann@town\.gov\)\./)).toBeTruthy();
      await act(() => vi.advanceTimersByTimeAsync(31 * 60_000));
      expect(screen.getByText(/A previous grant has EXPIRED — support cannot view your desk\./)).toBeTruthy();
      expect(screen.getByRole('button', { name: 'Turn on support access' })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows a live address as a link and no records to add', () => {
    const stored = JSON.stringify({
      v: 1,
      status: 'active',
      domain: 'records.town.gov',
      servingRecord: { type: 'CNAME', name: 'records.town.gov', value: 'edge.test' },
    });
    render(<CustomDomainWidget stateRaw={stored} onChanged={() => undefined} />);
    const link = screen.getByRole('link', { name: 'https://records.town.gov/' });
    expect(link.getAttribute('target')).toBe('_blank');
    expect(screen.queryByText('1. Add this record')).toBeNull();
    expect(screen.queryByRole('button', { name: /verify|Retry|Check again/ })).toBeNull();
    expect(screen.getByRole('button', { name: 'Re-issue records' })).toBeTruthy();
  });
});
