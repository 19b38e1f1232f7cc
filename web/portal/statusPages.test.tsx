import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import * as client from './portalClient';
import { portalText } from './portalStrings';
import { PortalStatusPage } from './PortalStatusPage';
import { publicStatusLabel } from './publicStatus';
import { ReleasedFileList } from './ReleasedFileList';

describe('publicStatusLabel', () => {
  it.each([
    ['en', 'routed', 'In progress — assigned to the departments concerned'],
    ['en', 'archived', 'In progress'],
    ['en', null, 'In progress'],
    ['es', 'closed', 'Cerrada'],
    ['en-simple', 'mystery', 'Being worked on'],
  ] as const)('%s %s', (locale, status, label) => {
    expect(publicStatusLabel(locale, status)).toBe(label);
  });
});

describe('ReleasedFileList', () => {
  it('marks an outside link with its tag and note and offers a file as a download', () => {
    render(
      <ReleasedFileList
        locale="en"
        files={[
          { fileId: 'f1', name: 'Budget', contentType: null, url: 'https://records.example/budget', external: true },
          { fileId: 'f2', name: 'minutes.pdf', contentType: 'application/pdf', url: 'https://svc.example/objects/f2', external: false },
        ]}
      />,
    );
    const [outside, file] = screen.getAllByRole('listitem');
    expect(outside?.className).toBe('rr-external');
    expect(outside?.querySelector('.rr-external-tag')?.textContent).toBe('External link');
    expect(outside?.querySelector('a')?.hasAttribute('download')).toBe(false);
    const download = file?.querySelector('a');
    expect(download?.getAttribute('download')).toBe('minutes.pdf');
    expect(download?.getAttribute('rel')).toBe('noopener noreferrer');
  });
});

describe('PortalStatusPage', () => {
  it('opens with the reference from the address and looks nothing up until both fields are filled', () => {
    const lookup = vi.spyOn(client, 'lookupPublicStatus');
    render(<PortalStatusPage slug="town" initialDisplayId="REQ-2026-0001" />);
    expect(screen.getByLabelText(/Confirmation number/).getAttribute('value') ?? '').toBe('REQ-2026-0001');
    expect((screen.getByLabelText(/The email you used/) as HTMLInputElement).value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: 'Check status' }));
    expect(screen.getByRole('alert').textContent).toBe('Please enter both your confirmation number and the email you used.');
    expect(lookup).not.toHaveBeenCalled();
  });

  it.each(['en', 'en-simple', 'es'] as const)('in %s, tells the requester a corrected release is coming, beside whatever is still released', async (locale) => {
    window.localStorage.setItem('ledgrove.portal.locale', locale);
    vi.spyOn(client, 'lookupPublicStatus').mockResolvedValue({
      found: true,
      displayId: 'REQ-2026-0101',
      status: 'responded',
      initialResponseDue: '',
      substantiveResponseDue: '',
      appealWindowEnds: '',
    });
    const file = { fileId: 'f1', name: 'minutes.pdf', contentType: 'application/pdf', url: 'https://svc.example/o/f1', external: false };
    const release = vi.spyOn(client, 'fetchPublicRelease');
    release.mockResolvedValueOnce({ ready: false, files: [], expiresIn: null, correcting: true });
    release.mockResolvedValueOnce({ ready: true, files: [file], expiresIn: 300, correcting: true });
    const text = (key: 'status.release.correcting' | 'status.release.none' | 'status.release.button') => portalText(locale, key);
    const { container } = render(<PortalStatusPage slug="town" initialDisplayId="REQ-2026-0101" />);
    fireEvent.change(container.querySelector('#status-email') as HTMLInputElement, { target: { value: 'pat@example.org' } });
    fireEvent.submit(container.querySelector('form') as HTMLFormElement);
    fireEvent.click(await screen.findByRole('button', { name: text('status.release.button') }));
    await screen.findByText(text('status.release.correcting'));
    expect(container.textContent).not.toContain(text('status.release.none'));
    fireEvent.click(screen.getByRole('button', { name: text('status.release.button') }));
    await screen.findByRole('link', { name: 'minutes.pdf' });
    expect(within(container.querySelector('.portal-status-records') as HTMLElement).getByText(text('status.release.correcting'))).toBeTruthy();
    window.localStorage.removeItem('ledgrove.portal.locale');
  });
});
