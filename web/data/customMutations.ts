import type { CustomMutationArgs } from './models.generated';
import { dataClient, type DataClient } from './dataClient';

/** The custom mutations every subsystem calls through this one table. */
export const CUSTOM_MUTATION_FACADE = [
  'submitRequest',
  'createFileNode',
  'setFileNodeLegalHold',
  'setRequestLegalHold',
  'publishToLibrary',
  'setTenantLegalHold',
  'moveRequestStatus',
  'routeRequest',
  'transitionWorkOrder',
  'recordClockEvent',
  'requeueOnAppeal',
  'registerDevice',
  'renameDevice',
  'revokeDevice',
  'createRedactedArtifact',
  'transitionFileNode',
  'linkExternalEvidence',
  'setFileNodeFlags',
  'confirmIntakeDraft',
  'dismissIntakeDraft',
  'grantViewAsConsent',
  'setEntraSso',
  'removeCampaignMembership',
  'confirmCampaignMembership',
  'respondToGroupMember',
  'setByoCustody',
  'decideSuggestion',
  'autoRouteRequest',
  'undoAutoRoute',
  'recoverOrphanedRedactionLock',
  'sendLetter',
  'submitDepartment',
] as const satisfies readonly (keyof CustomMutationArgs)[];

export type FacadeMutation = (typeof CUSTOM_MUTATION_FACADE)[number];
export type CustomMutations = Pick<DataClient['mutations'], FacadeMutation>;

function member<K extends FacadeMutation>(name: K): CustomMutations[K] {
  // looked up on every call, so the staff client is created only when first used
  return ((args: CustomMutationArgs[K]) => (dataClient().mutations[name] as (a: CustomMutationArgs[K]) => unknown)(args)) as CustomMutations[K];
}

/** Each member passes its arguments unchanged and returns the operation result unchanged. */
export const customMutations: CustomMutations = Object.freeze(
  Object.fromEntries(CUSTOM_MUTATION_FACADE.map((name) => [name, member(name)])) as unknown as CustomMutations,
);
