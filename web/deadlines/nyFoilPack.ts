// The built-in New York FOIL statute pack. Its data lives in ny-foil-pack.json, which
// the service's deadline library embeds too, so both sides count on the same law.
// Changing the law means changing that file and adding a changelog entry with a new version.
import { deepFreeze } from './freeze';
import data from './ny-foil-pack.json';
import type { StatutePack } from './packTypes';

// The JSON's inferred types are wider than the pack's (plain strings for units and
// anchors); statutePack.ts runs the strict validator over it at load, so a bad edit
// stops the front end there.
export const NY_FOIL_PACK: StatutePack = deepFreeze(data as StatutePack);
