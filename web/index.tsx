import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider } from 'react-router';
import { configureBackend } from './app/backend';
import { ShellRoot } from './app/ShellRoot';
import { BridgeProvider, createBridge } from './desktop';

// fixed for the life of the page: the build either carried backend outputs or it did not
const backendConfigured = configureBackend();

const container = document.getElementById('root');
if (!container) throw new Error('page shell has no #root element');

// one bridge for the whole page session, chosen before anything renders
const bridge = createBridge();

// A data router, so a page with unsaved work can hold a navigation and ask first; every
// address goes to the shell root, whose screens pick their own routes.
const router = createBrowserRouter([{ path: '*', element: <ShellRoot backendConfigured={backendConfigured} /> }], { basename: '/' });

createRoot(container).render(
  <StrictMode>
    <BridgeProvider bridge={bridge}>
      <RouterProvider router={router} />
    </BridgeProvider>
  </StrictMode>,
);
