// What the responder's page reads and writes. It asks only for the caller's assignments'
// requests and files; the work-order list is what the service lets the caller see, which
// includes the other departments' orders on the same requests when the agency allows it.
import { customMutations } from '../data/customMutations';
import { dataClient, listAll, listByIds, raiseOnErrors } from '../data/dataClient';
import { loadDepartmentNames } from '../data/directories';
import { loadSessionClaims } from '../session/claims';
import type { EvidenceLink } from './evidenceLinks';
import { inScope, type Assignment, type AssignmentFile, type AssignmentRequest, type TransitionCall } from './workspace';

export const ASSIGNMENT_FIELDS = [
  'id',
  'requestId',
  'deptId',
  'status',
  'internalDue',
  'returnSpecInstructions',
  'returnSpecJson',
  'updatedAt',
  'noResponsiveRecords',
  'whereSearchedAttestation',
  'recordsProvidedAttestation',
  'bounceReason',
] as const;
const REQUEST_FIELDS = ['id', 'displayId', 'sourceText', 'requesterName', 'substantiveResponseDue', 'initialResponseDue'] as const;
const FILE_FIELDS = ['id', 'workOrderId', 'name', 'state', 'piiReview', 'legalReview', 'containsExempt', 'scanState'] as const;

export interface WorkspaceData {
  scope: string[];
  workOrders: Assignment[];
  requests: Map<string, AssignmentRequest>;
  files: AssignmentFile[];
  departments: Map<string, string>;
}

export async function loadWorkspace(): Promise<WorkspaceData> {
  const { deptScope: scope } = await loadSessionClaims();
  const client = dataClient();
  const [workOrders, departments] = await Promise.all([
    listAll((page) => client.models.WorkOrder.list({ ...page, selectionSet: ASSIGNMENT_FIELDS })),
    loadDepartmentNames(),
  ]);
  const mine = workOrders.filter((o) => inScope(scope, o.deptId));
  const requestIds = [...new Set(mine.map((o) => o.requestId).filter((id): id is string => typeof id === 'string'))];
  const [requests, files] = await Promise.all([
    listByIds(requestIds, (ids) => listAll((page) => client.models.Request.list({ ...page, filter: { id: { in: ids } }, selectionSet: REQUEST_FIELDS }))),
    listByIds(
      mine.map((o) => o.id),
      (ids) => listAll((page) => client.models.FileNode.list({ ...page, filter: { workOrderId: { in: ids } }, selectionSet: FILE_FIELDS })),
    ),
  ]);
  return { scope, workOrders, requests: new Map(requests.map((r) => [r.id, r])), files, departments };
}

export async function sendTransition(call: TransitionCall): Promise<void> {
  raiseOnErrors(await customMutations.transitionWorkOrder(call), 'transition failed');
}

export type FileFlag = 'piiReview' | 'legalReview' | 'containsExempt';

export async function setFileFlags(fileId: string, flags: Partial<Record<FileFlag, boolean>>): Promise<void> {
  raiseOnErrors(await customMutations.setFileNodeFlags({ fileId, ...flags }), 'flag update failed');
}

export async function linkExternalEvidence(requestId: string, link: EvidenceLink): Promise<void> {
  raiseOnErrors(await customMutations.linkExternalEvidence({ requestId, ...link }), "Couldn't add the link.");
}
