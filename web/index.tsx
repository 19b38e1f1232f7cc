import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { PlaceholderRoot } from './foundation/PlaceholderRoot';
import { BridgeProvider, createBridge } from './desktop';

const container = document.getElementById('root');
if (!container) throw new Error('page shell has no #root element');

// one bridge for the whole page session, chosen before anything renders
const bridge = createBridge();

createRoot(container).render(
  <StrictMode>
    <BridgeProvider bridge={bridge}>
      <BrowserRouter basename="/">
        <PlaceholderRoot />
      </BrowserRouter>
    </BridgeProvider>
  </StrictMode>,
);
