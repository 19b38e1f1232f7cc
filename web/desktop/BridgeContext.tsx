import { createContext, useContext, type ReactNode } from 'react';
import { browserBridge, type DesktopBridge } from './bridge';

// Without a provider (isolated component tests, stories) components get a harmless stub.
export const BridgeContext = createContext<DesktopBridge>(browserBridge());

export interface BridgeProviderProps {
  bridge: DesktopBridge;
  children?: ReactNode;
}

export function BridgeProvider({ bridge, children }: BridgeProviderProps) {
  return <BridgeContext.Provider value={bridge}>{children}</BridgeContext.Provider>;
}

export function useBridge(): DesktopBridge {
  return useContext(BridgeContext);
}
