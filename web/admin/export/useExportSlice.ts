// The controller's export members: reads everything the agency holds, builds the package
// in the page and offers it as one download.
import { useCallback, useMemo, useRef, useState } from 'react';
import { dataClient, listAll, type OperationResult, type PageOptions } from '../../data/dataClient';
import { loadDepartmentNames } from '../../data/directories';
import type { Event, Request, WorkOrder } from '../../data/models.generated';
import { loadTenantTimeZone } from '../../data/tenantCache';
import { instantToZonedTime } from '../../deadlines/timeZones';
import { downloadFile } from '../../kit/download';
import { friendlyError } from '../../kit/errors';
import type { MemberEntry } from '../../kit/labels';
import type { SectionHost } from '../controller/sections';
import { writeStoredZip } from './storedZip';
import { buildTenantExport, EXPORT_FILE_FIELDS, exportBaseName, exportNotice, exportRows, type ExportFile } from './tenantExport';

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
    const counted =
      <T,>(page: (options: PageOptions) => Promise<OperationResult<T[]>>) =>
      async (options: PageOptions) => {
        const result = await page(options);
        read += result.data?.length ?? 0;
        setExportRowsRead(read);
        return result;
      };
    try {
      const models = dataClient().models;
      const [requests, workOrders, files, events, deptNames, timeZone] = await Promise.all([
        listAll<Request>(counted((page) => models.Request.list(page))),
        listAll<Pick<WorkOrder, 'requestId' | 'deptId'>>(counted((page) => models.WorkOrder.list({ ...page, selectionSet: ['requestId', 'deptId'] }))),
        listAll<ExportFile>(counted((page) => models.FileNode.list({ ...page, selectionSet: EXPORT_FILE_FIELDS }))),
        listAll<Event>(counted((page) => models.Event.list(page))),
        loadDepartmentNames(),
        loadTenantTimeZone(),
      ]);
      const rows = exportRows({ requests, workOrders, files, events, deptNames, timeZone });
      const localDate = instantToZonedTime(new Date().toISOString(), timeZone).date;
      const built = buildTenantExport({ localDate, tenantName: lists.tenant?.name, ...rows, members });
      const zip = writeStoredZip([
        { name: 'README.txt', text: built.readme },
        ...built.sheets.map((s) => ({ name: s.filename, text: s.csv })),
      ]);
      downloadFile(`${exportBaseName(localDate)}.zip`, zip, 'application/zip');
      setNotice(exportNotice(rows.requests.length, rows.files.length, rows.events.length));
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
