import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { BridgeProvider, useBridge } from './BridgeContext';
import { browserBridge, type DesktopBridge } from './bridge';

function Probe({ onBridge }: { onBridge: (bridge: DesktopBridge) => void }) {
  const bridge = useBridge();
  onBridge(bridge);
  return <span>{bridge.isDesktop ? 'desktop' : 'browser'}</span>;
}

describe('useBridge', () => {
  it('falls back to a browser stub without a provider', () => {
    render(<Probe onBridge={() => undefined} />);
    expect(screen.getByText('browser')).toBeDefined();
  });

  it('returns the provided bridge itself', () => {
    const desktop: DesktopBridge = { ...browserBridge(), isDesktop: true };
    let seen: DesktopBridge | undefined;
    render(
      <BridgeProvider bridge={desktop}>
        <Probe onBridge={(bridge) => (seen = bridge)} />
      </BridgeProvider>,
    );
    expect(seen).toBe(desktop);
    expect(screen.getByText('desktop')).toBeDefined();
  });
});
