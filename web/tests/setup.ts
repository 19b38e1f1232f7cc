import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => cleanup());

// a find or waitFor waits for what it looks for; on a busy machine a render takes seconds
configure({ asyncUtilTimeout: 30_000 });

// jsdom has no scrolling; pages that scroll on navigation need the call to exist
if (typeof window !== 'undefined') window.scrollTo = () => undefined;
