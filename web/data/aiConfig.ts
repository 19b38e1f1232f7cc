// Tenant AI settings (`aiConfigJson`): which AI-assisted features are on for an agency.
// The record is set outside the front end; every AI-assisted screen asks through here.
import { AI_FEATURE_KIND_VALUES, RELEASE_MEDIUM_VALUES, type AiFeatureKind, type ReleaseMedium } from './models.generated';
import { parsedJson } from './json';

export type { AiFeatureKind, ReleaseMedium };

export const AI_FEATURE_KINDS: readonly AiFeatureKind[] = AI_FEATURE_KIND_VALUES;

/** The delivery media an AI intake draft may name. */
export const DELIVERY_METHODS: readonly ReleaseMedium[] = RELEASE_MEDIUM_VALUES;

export interface AiConfig {
  readonly v: 1;
  readonly enabled: boolean;
  readonly kinds: Readonly<Partial<Record<AiFeatureKind, true>>>;
  /** Carried for the hosted service; no screen reads it. */
  readonly routeThreshold?: number;
}

export const DEFAULT_AI_CONFIG: AiConfig = Object.freeze({ v: 1, enabled: false, kinds: Object.freeze({}) });

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Only an exact `true` switches anything on, so a damaged record leaves every feature off. */
export function parseAiConfig(stored: unknown): AiConfig {
  const value = parsedJson(stored);
  if (!isObject(value)) return DEFAULT_AI_CONFIG;
  const storedKinds = value['kinds'];
  const kinds: Partial<Record<AiFeatureKind, true>> = {};
  if (isObject(storedKinds)) {
    for (const kind of AI_FEATURE_KINDS) {
      // own members only: an inherited `routing` must not switch routing on
      if (Object.hasOwn(storedKinds, kind) && storedKinds[kind] === true) kinds[kind] = true;
    }
  }
  const threshold = value['routeThreshold'];
  const config: AiConfig = { v: 1, enabled: value['enabled'] === true, kinds };
  return typeof threshold === 'number' && Number.isFinite(threshold) ? { ...config, routeThreshold: threshold } : config;
}

export function isAiKindEnabled(config: AiConfig, kind: AiFeatureKind): boolean {
  return config.enabled === true && Object.hasOwn(config.kinds, kind) && config.kinds[kind] === true;
}

/** The settings of a tenant record, or the defaults when there is none. */
export function aiConfigOf(tenant: { readonly aiConfigJson?: unknown } | null | undefined): AiConfig {
  return tenant === null || tenant === undefined ? DEFAULT_AI_CONFIG : parseAiConfig(tenant.aiConfigJson);
}
