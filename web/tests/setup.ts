import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => cleanup());

// jsdom has no scrolling; pages that scroll on navigation need the call to exist
if (typeof window !== 'undefined') window.scrollTo = () => undefined;
