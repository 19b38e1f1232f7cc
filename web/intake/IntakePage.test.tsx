import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import type { Tenant } from '../data/models.generated';
import { IntakePage } from './IntakePage';

let tenant: Partial<Tenant> | null = null;
let tenantFails = false;

vi.mock('../data/tenantCache', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../data/tenantCache')>();
  return {
    ...actual,
    loadTenant: () => (tenantFails ? Promise.reject(new Error('Failed to fetch')) : Promise.resolve(tenant)),
    loadTenantTimeZone: () => Promise.resolve('America/New_York'),
  };
});

const textField = (key: string, required = false) => ({ key, label: `Field ${key}`, type: 'text', required, enabled: true, order: 0 });

function open(fields: object[]) {
  tenant = { id: 't', intakeFieldsJson: JSON.stringify({ v: 1, fields }) };
  // a data router, as the app runs it: the page guards its typed work against leaving
  const router = createMemoryRouter([{ path: '*', element: <IntakePage /> }], { initialEntries: ['/intake'] });
  render(<RouterProvider router={router} />);
}

describe('new request page', () => {
  it('keeps more than four agency fields in a closed section with their count', async () => {
    open(['a', 'b', 'c', 'd', 'e'].map((k) => textField(k)));
    const summary = await screen.findByText('5 fields');
    expect(summary.closest('details')?.open).toBe(false);
  });

  it('shows four or fewer as a plain group', async () => {
    open([textField('a'), textField('b')]);
    expect(await screen.findByRole('region', { name: 'Agency fields' })).toBeTruthy();
    expect(document.querySelector('details')).toBeNull();
  });

  it('enables saving and the preview only for a usable request, date and time', async () => {
    open([]);
    const user = userEvent.setup();
    const save = screen.getByRole('button', { name: 'Save & start the clock' });
    expect((save as HTMLButtonElement).disabled).toBe(true);
    await user.type(screen.getByLabelText(/Requester name/), 'Pat Doe');
    await user.type(screen.getByLabelText(/What are they asking for/), 'Budget records');
    fireEvent.change(screen.getByLabelText(/Received date/), { target: { value: '2025-03-03' } });
    fireEvent.change(screen.getByLabelText(/^Time/), { target: { value: '10:15' } });
    await waitFor(() => expect((save as HTMLButtonElement).disabled).toBe(false));
    // the words lead to the date they name
    expect(screen.getByTestId('deadline-preview').textContent).toMatch(/First reply due by · On track\s*2025-03-10/);
    expect(screen.getByTestId('deadline-preview').textContent).toContain('Officially received on 2025-03-03');
    // an emptied time (what the input reports for anything it cannot read) blocks saving and hides the preview
    fireEvent.change(screen.getByLabelText(/^Time/), { target: { value: '' } });
    await waitFor(() => expect((save as HTMLButtonElement).disabled).toBe(true));
    expect(screen.queryByTestId('deadline-preview')).toBeNull();
  });

  it('says why a mistyped e-mail blocks saving, beside the button, and marks the field', async () => {
    open([]);
    const user = userEvent.setup();
    await user.type(screen.getByLabelText(/Requester name/), 'Pat Doe');
    await user.type(screen.getByLabelText(/What are they asking for/), 'Budget records');
    fireEvent.change(screen.getByLabelText(/Received date/), { target: { value: '2025-03-03' } });
    fireEvent.change(screen.getByLabelText(/^Time/), { target: { value: '10:15' } });
    const save = screen.getByRole('button', { name: 'Save & start the clock' }) as HTMLButtonElement;
    await waitFor(() => expect(save.disabled).toBe(false));
    await user.type(screen.getByLabelText(/Requester email/), 'pat at example.org');
    expect(save.disabled).toBe(true);
    expect(screen.getByText('Check “Requester email”: enter one address, like name@example.org, or leave it empty.')).toBeTruthy();
    expect(screen.getByLabelText(/Requester email/).getAttribute('aria-invalid')).toBe('true');
  });

  it('blocks saving with a banner when the agency’s settings cannot be read', async () => {
    tenantFails = true;
    try {
      open([textField('case', true)]);
      expect(await screen.findByText("Couldn't load your agency's settings")).toBeTruthy();
      expect((screen.getByRole('button', { name: 'Save & start the clock' }) as HTMLButtonElement).disabled).toBe(true);
      expect(screen.getByText(/can’t be saved until your agency’s settings load/)).toBeTruthy();
    } finally {
      tenantFails = false;
    }
  });

  it('refuses a dropped file over 8 MiB as written, and holds nothing', async () => {
    open([]);
    const user = userEvent.setup();
    const big = new File([new Uint8Array(9 * 1024 * 1024)], 'huge.pdf', { type: 'application/pdf' });
    await user.upload(screen.getByLabelText('Import from a file (email or PDF)', { selector: 'input' }), big);
    expect((await screen.findByRole('alert')).textContent).toContain('File too large to import (9 MB). Enter it manually.');
    expect(screen.queryByText(/We copied what we could read/)).toBeNull();
  });
});
