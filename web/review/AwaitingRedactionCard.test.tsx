import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { AwaitingRedactionCard } from './AwaitingRedactionCard';
import type { ReviewFile } from './reviewQueue';

const row = (name: string, contentType: string): ReviewFile => ({
  id: name,
  requestId: 'r1',
  name,
  contentType,
  state: 'needs_redaction',
  decidedBy: 'user:rita',
  uploadedBy: 'user:clerk',
});

function renderCard(file: ReviewFile, viewerActor: string, isRecordsOfficer: boolean) {
  const onBlackOut = vi.fn();
  const onSendBack = vi.fn();
  render(
    <MemoryRouter>
      <AwaitingRedactionCard
        row={file}
        request={{ displayId: 'REQ-1', status: 'assembling', requesterName: '' }}
        viewerActor={viewerActor}
        isRecordsOfficer={isRecordsOfficer}
        busy={false}
        members={new Map()}
        onBlackOut={onBlackOut}
        onSendBack={onSendBack}
      />
    </MemoryRouter>,
  );
  const buttons = within(screen.getByRole('article'))
    .queryAllByRole('button')
    .map((b) => b.textContent);
  return { buttons, onBlackOut, onSendBack };
}

describe('the card of a file waiting to be blacked out', () => {
  it.each<[string, string, string, boolean, string[]]>([
    ['a PDF, to whoever sent it', 'report.pdf', 'user:rita', false, ['Black out (document)', 'Black out in another program', 'Send back to review']],
    ['a TIFF scan, to a records officer', 'scan.tif', 'user:rae', true, ['Black out (picture)', 'Black out in another program', 'Send back to review']],
    ['an email body, to another reviewer', 'note.txt', 'user:sam', false, ['Black out (email)', 'Black out in another program']],
    ['a file of no in-app kind', 'ledger.rtf', 'user:rita', false, ['Black out in another program', 'Send back to review']],
    ['a video', 'clip.mov', 'user:rita', false, ['Send back to review']],
  ])('offers %s', (_case, name, viewer, officer, expected) => {
    expect(renderCard(row(name, ''), viewer, officer).buttons).toEqual(expected);
  });

  it('opens the dialog of another program for an in-app kind, and sends the file back', async () => {
    const { onBlackOut, onSendBack } = renderCard(row('report.pdf', 'application/pdf'), 'user:rita', false);
    await userEvent.click(screen.getByRole('button', { name: 'Black out in another program' }));
    expect(onBlackOut).toHaveBeenCalledWith('external');
    await userEvent.click(screen.getByRole('button', { name: 'Send back to review' }));
    expect(onSendBack).toHaveBeenCalledTimes(1);
  });
});
