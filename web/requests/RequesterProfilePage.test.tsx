import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { fakeDataClient } from '../tests/support/fakeDataClient';
import { RequesterProfilePage } from './RequesterProfilePage';

const fake = fakeDataClient();
vi.mock('aws-amplify/data', () => ({ generateClient: () => fake.client }));
vi.mock('../data/tenantCache', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../data/tenantCache')>()),
  loadTenantTimeZone: () => Promise.resolve('America/New_York'),
}));
const session = vi.hoisted(() => ({ roles: ['intake-clerk'] as string[] }));
vi.mock('../session/claims', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../session/claims')>()),
  loadSessionClaims: () => Promise.resolve({ tenantId: 't', roles: session.roles, deptScope: [] }),
}));
// jsdom lays nothing out: the history's row window is given a box to draw its rows into
const layout = Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight');
beforeAll(() => {
  Object.defineProperty(Element.prototype, 'clientHeight', { configurable: true, get: () => 600 });
});
afterAll(() => {
  if (layout) Object.defineProperty(Element.prototype, 'clientHeight', layout);
});
afterEach(() => {
  fake.reset();
  session.roles = ['intake-clerk'];
});

const PAT = { id: 'rq-1', tenantId: 't', email: 'pat@example.org', displayName: 'Pat Doe', notes: 'old note', requestCount: 1 };

function open(profile: object | null) {
  fake.on('Requester.get', async () => ({ data: profile }));
  fake.on('Request.listRequestsByRequester', async () => ({
    data: [{ id: 'r1', displayId: 'REQ-2025-0101', status: 'routed', arrivalAt: '2025-03-03T15:00:00.000Z' }],
  }));
  render(
    <MemoryRouter initialEntries={['/requesters/rq-1']}>
      <Routes>
        <Route path="/requesters/:id" element={<RequesterProfilePage />} />
      </Routes>
    </MemoryRouter>,
  );
}

describe('requester profile page', () => {
  it('keeps the profile shown when the duplicate search fails', async () => {
    fake.on('Requester.list', async () => ({ errors: [{ message: 'boom' }] }));
    open(PAT);
    expect(await screen.findByRole('heading', { level: 1, name: 'Pat Doe' })).toBeTruthy();
    await waitFor(() => expect(document.body.textContent).toContain('⚠'));
    expect(screen.getByText('REQ-2025-0101')).toBeTruthy();
  });

  it('keeps the typed notes and the unsaved state when the save fails, and is clean after a save', async () => {
    fake.on('Requester.list', async () => ({ data: [] }));
    fake.on('Requester.update', async () => ({ errors: [{ message: '' }] }));
    open(PAT);
    const user = userEvent.setup();
    const notes = await screen.findByLabelText(/Internal notes/);
    await user.clear(notes);
    await user.type(notes, '  prefers mail  ');
    await user.click(screen.getByRole('button', { name: 'Save notes' }));
    await waitFor(() => expect(fake.callsOf('Requester.update')).toEqual([[{ id: 'rq-1', notes: '  prefers mail  ' }]]));
    expect((notes as HTMLTextAreaElement).value).toBe('  prefers mail  ');
    expect(screen.getByText('Unsaved changes')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Save notes' })).toHaveProperty('disabled', false);

    fake.on('Requester.update', async () => ({ data: { id: 'rq-1' } }));
    await user.click(screen.getByRole('button', { name: 'Save notes' }));
    await waitFor(() => expect(screen.getByText('Saved')).toBeTruthy());
    expect(screen.getByRole('button', { name: 'Save notes' })).toHaveProperty('disabled', true);
  });

  it('sends no duplicate search for a profile without e-mail or phone', async () => {
    open({ ...PAT, email: '', phone: null });
    expect(await screen.findByText('no email on file')).toBeTruthy();
    await screen.findByText('REQ-2025-0101');
    expect(fake.callsOf('Requester.list')).toEqual([]);
  });

  it('says only that a missing profile is not found', async () => {
    open(null);
    expect(await screen.findByText('Requester not found (or not in your tenant).')).toBeTruthy();
    expect(fake.callsOf('Request.listRequestsByRequester')).toEqual([]);
  });

  it.each([['auditor'], ['supervisor']])('shows a %s the notes without an editor the service would refuse', async (role) => {
    session.roles = [role];
    open(PAT);
    await screen.findByText('old note');
    expect(screen.queryByRole('button', { name: 'Save notes' })).toBeNull();
    expect(screen.queryByRole('textbox')).toBeNull();
  });
});
