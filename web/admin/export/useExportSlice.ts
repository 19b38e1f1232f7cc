// The controller's export members: reads everything the agency holds, page by page, builds
// the package in the page as the pages come and offers it as one download.
import { useCallback, useMemo, useRef, useState } from 'react';
import { dataClient, forEachPage, type OperationResult, type PageOptions } from '../../data/dataClient';
import { loadDepartmentNames } from '../../data/directories';
import type { WorkOrder } from '../../data/models.generated';
import { loadTenantTimeZone } from '../../data/tenantCache';
import { instantToZonedTime } from '../../deadlines/timeZones';
import { downloadFile } from '../../kit/download';
import { friendlyError } from '../../kit/errors';
import type { MemberEntry } from '../../kit/labels';
import type { SectionHost } from '../controller/sections';
import { storedZipParts } from './storedZip';
import {
  EXPORT_EVENT_FIELDS,
  EXPORT_FILE_FIELDS,
  EXPORT_REQUEST_FIELDS,
  exportBaseName,
  exportNotice,
  tenantExportCollector,
  type ExportEvent,
  type ExportFile,
  type ExportRequest,
} from './tenantExport';

// the service's largest page: a large agency's export is mostly waiting on pages
const EXPORT_PAGE_SIZE = 1000;

export interface ExportSlice {
  runExport: () => Promise<void>;
  exporting: boolean;
  exportError: string | null;
  /** rows read so far while the export runs, null otherwise */
  exportRowsRead: number | null;
}

export function useExportSlice(host: SectionHost): ExportSlice {
  const { lists, setNotice } = host;
  const [exporting, setExporting] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const [exportRowsRead, setExportRowsRead] = useState<number | null>(null);
  const running = useRef(false);

  const members = useMemo(
    () => new Map<string, MemberEntry>(lists.members.map((m) => [m.userId, { displayName: m.displayName, email: m.email }])),
    [lists.members],
  );

  const runExport = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setExportError(null);
    setExporting(true);
    setExportRowsRead(0);
    let read = 0;
    // every page read moves the count, so a large agency sees the export working
    const each = <T>(page: (options: PageOptions) => Promise<OperationResult<T[]>>, take: (rows: readonly T[]) => void) =>
      forEachPage(
        page,
        (rows) => {
          take(rows);
          read += rows.length;
          setExportRowsRead(read);
        },
        EXPORT_PAGE_SIZE,
      );
    try {
      const models = dataClient().models;
      const [deptNames, timeZone] = await Promise.all([loadDepartmentNames(), loadTenantTimeZone()]);
      const sheets = tenantExportCollector({ deptNames, timeZone, members });
      await Promise.all([
        each<ExportRequest>((page) => models.Request.list({ ...page, selectionSet: EXPORT_REQUEST_FIELDS }), sheets.requests),
        each<Pick<WorkOrder, 'requestId' | 'deptId'>>((page) => models.WorkOrder.list({ ...page, selectionSet: ['requestId', 'deptId'] }), sheets.workOrders),
        each<ExportFile>((page) => models.FileNode.list({ ...page, selectionSet: EXPORT_FILE_FIELDS }), sheets.files),
        each<ExportEvent>((page) => models.Event.list({ ...page, selectionSet: EXPORT_EVENT_FIELDS }), sheets.events),
      ]);
      const localDate = instantToZonedTime(new Date().toISOString(), timeZone).date;
      const built = sheets.finish(localDate, lists.tenant?.name);
      downloadFile(`${exportBaseName(localDate)}.zip`, new Blob(storedZipParts(built.entries), { type: 'application/zip' }), 'application/zip');
      setNotice(exportNotice(built.counts.requests, built.counts.files, built.counts.events));
    } catch (failure) {
      setExportError(friendlyError(failure));
    } finally {
      running.current = false;
      setExporting(false);
      setExportRowsRead(null);
    }
  }, [lists.tenant, members, setNotice]);

  return { runExport, exporting, exportError, exportRowsRead };
}
