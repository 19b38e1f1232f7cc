import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { configureBackend } from './app/backend';
import { ShellRoot } from './app/ShellRoot';
import { BridgeProvider, createBridge } from './desktop';

// fixed for the life of the page: the build either carried backend outputs or it did not
const backendConfigured = configureBackend();

const container = document.getElementById('root');
if (!container) throw new Error('page shell has no #root element');

// one bridge for the whole page session, chosen before anything renders
const bridge = createBridge();

createRoot(container).render(
  <StrictMode>
    <BridgeProvider bridge={bridge}>
      <BrowserRouter basename="/">
        <ShellRoot backendConfigured={backendConfigured} />
      </BrowserRouter>
    </BridgeProvider>
  </StrictMode>,
);
