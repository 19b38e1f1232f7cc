import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { StrictMode, useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ModalDialog } from './ModalDialog';

// jsdom lays nothing out; report a box for every element not inside [hidden]
function layOut(visible: (el: Element) => boolean) {
  vi.spyOn(Element.prototype, 'getClientRects').mockImplementation(function (this: Element) {
    return (visible(this) ? [new DOMRect(0, 0, 10, 10)] : []) as unknown as DOMRectList;
  });
}

function Stacked() {
  const [a, setA] = useState(false);
  const [b, setB] = useState(false);
  return (
    <>
      <button onClick={() => setA(true)}>Open A</button>
      {a && (
        <ModalDialog title="Dialog A" onClose={() => setA(false)}>
          <input aria-label="Name" />
          <button onClick={() => setB(true)}>Open B</button>
          {b && (
            <ModalDialog title="Dialog B" onClose={() => setB(false)}>
              <button>Done</button>
            </ModalDialog>
          )}
        </ModalDialog>
      )}
    </>
  );
}

beforeEach(() => {
  layOut((el) => el.closest('[hidden]') === null);
  document.body.style.overflow = 'scroll';
});

describe('ModalDialog', () => {
  it('traps focus, locks scroll and restores both in reverse order when stacked', async () => {
    const user = userEvent.setup();
    render(
      <StrictMode>
        <Stacked />
      </StrictMode>,
    );
    const openA = screen.getByRole('button', { name: 'Open A' });
    await user.click(openA);

    const dialogA = screen.getByRole('dialog', { name: 'Dialog A' });
    expect(dialogA).toHaveProperty('ariaModal', 'true');
    const closeA = screen.getByRole('button', { name: 'Close' });
    // a dialog opens on its first field, not on the close button before it
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Name' }));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(closeA);
    expect(document.body.style.overflow).toBe('hidden');

    // Shift+Tab on the first wraps to the last; Tab on the last wraps to the first
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open B' }));
    await user.tab();
    expect(document.activeElement).toBe(closeA);

    await user.click(screen.getByRole('button', { name: 'Open B' }));
    const dialogB = screen.getByRole('dialog', { name: 'Dialog B' });
    const [, closeB] = screen.getAllByRole('button', { name: 'Close' });
    // with no field to fill in, on its title; Shift+Tab from there wraps to the last control
    const titleB = screen.getByRole('heading', { name: 'Dialog B' });
    expect(document.activeElement).toBe(titleB);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Done' }));
    titleB.focus();
    await user.tab();
    expect(document.activeElement).toBe(closeB);

    // B's trap cycles only B's own controls, though B sits inside A
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Done' }));
    await user.tab();
    expect(document.activeElement).toBe(closeB);

    // Escape closes only the innermost dialog and focus returns to its opener
    await user.keyboard('{Escape}');
    expect(dialogB.isConnected).toBe(false);
    expect(screen.getByRole('dialog', { name: 'Dialog A' })).toBe(dialogA);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open B' }));
    expect(document.body.style.overflow).toBe('hidden');

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(openA);
    expect(document.body.style.overflow).toBe('scroll');
  });

  it('keeps focus on the panel when nothing inside is laid out', async () => {
    layOut(() => false);
    const user = userEvent.setup();
    render(
      <ModalDialog title="Empty" onClose={() => {}}>
        <p>Nothing to press.</p>
      </ModalDialog>,
    );
    const panel = screen.getByRole('dialog');
    expect(document.activeElement).toBe(panel);
    await user.tab();
    expect(document.activeElement).toBe(panel);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(panel);
  });

  it('closes on an overlay click but not on a click inside the panel, using the latest callback', async () => {
    const first = vi.fn();
    const latest = vi.fn();
    const user = userEvent.setup();
    const { rerender, container } = render(
      <ModalDialog title="Pick" onClose={first}>
        <p>Body text</p>
      </ModalDialog>,
    );
    rerender(
      <ModalDialog title="Pick" onClose={latest}>
        <p>Body text</p>
      </ModalDialog>,
    );
    await user.keyboard('{Escape}');
    expect(latest).toHaveBeenCalledTimes(1);
    await user.click(screen.getByText('Body text'));
    expect(latest).toHaveBeenCalledTimes(1);
    const overlay = container.querySelector('.modal-overlay');
    if (!(overlay instanceof HTMLElement)) throw new Error('no overlay');
    await user.click(overlay);
    expect(latest).toHaveBeenCalledTimes(2);
    expect(first).not.toHaveBeenCalled();
  });

  it('stops Escape from reaching outer handlers', async () => {
    const outer = vi.fn();
    const user = userEvent.setup();
    render(
      <div onKeyDown={(e) => e.key === 'Escape' && outer()}>
        <ModalDialog title="Inner" onClose={() => {}} />
      </div>,
    );
    await user.keyboard('{Escape}');
    expect(outer).not.toHaveBeenCalled();
  });

  it('asks before dropping held work by Escape, the close button or the overlay, and leaves Escape in a list to the list', async () => {
    const onClose = vi.fn();
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const user = userEvent.setup();
    const { container, rerender } = render(
      <ModalDialog title="Draw" onClose={onClose} discardQuestion="Discard 2 boxes?">
        <select aria-label="Reason">
          <option>None</option>
        </select>
      </ModalDialog>,
    );
    screen.getByRole('combobox', { name: 'Reason' }).focus();
    await user.keyboard('{Escape}');
    expect(confirm).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();

    screen.getByRole('dialog').focus();
    await user.keyboard('{Escape}');
    await user.click(screen.getByRole('button', { name: 'Close' }));
    const overlay = container.querySelector('.modal-overlay');
    if (!(overlay instanceof HTMLElement)) throw new Error('no overlay');
    await user.click(overlay);
    expect(confirm.mock.calls).toEqual([['Discard 2 boxes?'], ['Discard 2 boxes?'], ['Discard 2 boxes?']]);
    expect(onClose).not.toHaveBeenCalled();

    confirm.mockReturnValue(true);
    screen.getByRole('dialog').focus();
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);

    // with nothing held there is no question
    confirm.mockClear();
    rerender(<ModalDialog title="Draw" onClose={onClose} discardQuestion={null} />);
    await user.click(screen.getByRole('button', { name: 'Close' }));
    expect(confirm).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(2);
    confirm.mockRestore();
  });
});
