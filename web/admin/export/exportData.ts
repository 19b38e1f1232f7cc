// What the agency export reads: every request, work order, file and event, page by page,
// each page handed to its sheet as it comes.
import { dataClient, forEachPage, type OperationResult, type PageOptions } from '../../data/dataClient';
import type { WorkOrder } from '../../data/models.generated';
import {
  EXPORT_EVENT_FIELDS,
  EXPORT_FILE_FIELDS,
  EXPORT_REQUEST_FIELDS,
  type ExportEvent,
  type ExportFile,
  type ExportRequest,
  type TenantExportCollector,
} from './tenantExport';

// the service's largest page: a large agency's export is mostly waiting on pages
const EXPORT_PAGE_SIZE = 1000;

/** Fills the sheets from every list; `pageRead` is told each page's row count. */
export async function readExportSheets(sheets: TenantExportCollector, pageRead: (rows: number) => void): Promise<void> {
  const models = dataClient().models;
  const each = <T>(page: (options: PageOptions) => Promise<OperationResult<T[]>>, take: (rows: readonly T[]) => void) =>
    forEachPage(
      page,
      (rows) => {
        take(rows);
        pageRead(rows.length);
      },
      EXPORT_PAGE_SIZE,
    );
  await Promise.all([
    each<ExportRequest>((page) => models.Request.list({ ...page, selectionSet: EXPORT_REQUEST_FIELDS }), sheets.requests),
    each<Pick<WorkOrder, 'requestId' | 'deptId'>>((page) => models.WorkOrder.list({ ...page, selectionSet: ['requestId', 'deptId'] }), sheets.workOrders),
    each<ExportFile>((page) => models.FileNode.list({ ...page, selectionSet: EXPORT_FILE_FIELDS }), sheets.files),
    each<ExportEvent>((page) => models.Event.list({ ...page, selectionSet: EXPORT_EVENT_FIELDS }), sheets.events),
  ]);
}
