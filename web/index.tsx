import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { PlaceholderRoot } from './foundation/PlaceholderRoot';

const container = document.getElementById('root');
if (!container) throw new Error('page shell has no #root element');

createRoot(container).render(
  <StrictMode>
    <BrowserRouter basename="/">
      <PlaceholderRoot />
    </BrowserRouter>
  </StrictMode>,
);
