import { Amplify, type ResourcesConfig } from 'aws-amplify';
import { parseAmplifyConfig } from 'aws-amplify/utils';

// The outputs file is read at build time; a build without it simply has no backend.
const bundled = import.meta.glob<unknown>('../amplify_outputs.json', { eager: true, import: 'default' });

/** The outputs file the build carried, or undefined. */
export function bundledOutputs(): unknown {
  return Object.values(bundled)[0];
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

/**
 * The client configuration for an outputs file. The outputs parser has no field for a
 * custom identity endpoint (the local stand-in is one), so `auth.user_pool_endpoint` is
 * copied across by hand.
 */
export function backendConfigFrom(outputs: unknown): ResourcesConfig | undefined {
  if (!isRecord(outputs)) return undefined;
  const config = parseAmplifyConfig(outputs);
  const auth = outputs['auth'];
  const endpoint = isRecord(auth) ? auth['user_pool_endpoint'] : undefined;
  const cognito = config.Auth?.Cognito;
  if (typeof endpoint !== 'string' || endpoint === '' || cognito === undefined) return config;
  return { ...config, Auth: { ...config.Auth, Cognito: { ...cognito, userPoolEndpoint: endpoint } } } as ResourcesConfig;
}

/** Configures the hosted-service client when the build carried its outputs; true when it did. */
export function configureBackend(outputs: unknown = bundledOutputs()): boolean {
  const config = backendConfigFrom(outputs);
  if (config === undefined) return false;
  Amplify.configure(config);
  return true;
}
