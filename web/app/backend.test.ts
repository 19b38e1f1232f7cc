import { describe, expect, it } from 'vitest';
import { backendConfigFrom } from './backend';

const OUTPUTS = {
  version: '1.3',
  auth: {
    aws_region: 'us-east-1',
    user_pool_id: 'us-east-1_local',
    user_pool_client_id: 'client-1',
    username_attributes: ['email'],
    mfa_configuration: 'OPTIONAL',
    mfa_methods: ['TOTP'],
  },
  data: {
    aws_region: 'us-east-1',
    url: 'https://127.0.0.1:8443/graphql',
    default_authorization_type: 'AMAZON_COGNITO_USER_POOLS',
    authorization_types: ['API_KEY'],
    api_key: 'local-key',
  },
};

describe('backendConfigFrom', () => {
  it.each([undefined, null, 'outputs', 3])('gives no configuration for %j', (outputs) => {
    expect(backendConfigFrom(outputs)).toBeUndefined();
  });

  it('maps the outputs and carries a custom identity endpoint across', () => {
    const config = backendConfigFrom({
      ...OUTPUTS,
      auth: { ...OUTPUTS.auth, user_pool_endpoint: 'https://127.0.0.1:8443/identity' },
    });
    expect(config?.Auth?.Cognito).toMatchObject({
      userPoolId: 'us-east-1_local',
      userPoolClientId: 'client-1',
      userPoolEndpoint: 'https://127.0.0.1:8443/identity',
    });
    expect(config?.API?.GraphQL).toMatchObject({ endpoint: 'https://127.0.0.1:8443/graphql', apiKey: 'local-key' });
  });

  it.each([undefined, '', 42])('leaves the endpoint to the library when the custom key is %j', (endpoint) => {
    const config = backendConfigFrom({ ...OUTPUTS, auth: { ...OUTPUTS.auth, user_pool_endpoint: endpoint } });
    expect(config?.Auth?.Cognito.userPoolId).toBe('us-east-1_local');
    expect(config?.Auth?.Cognito).not.toHaveProperty('userPoolEndpoint');
  });
});
