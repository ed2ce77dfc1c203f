// One code path for the screens' data calls: in the desktop app a request is
// answered by a host command, elsewhere it goes to the network unchanged.

import { hostErrorMessage, invokeCommand } from './desktop';
import { matchDesktopRoute, type ApiRequestInit, type ApiRequestInput } from './routes';
import { isDesktopApp } from './urls';

/** The `error` of every request that the desktop app has no route for. */
export const NOT_AVAILABLE_IN_DESKTOP = 'Not available in the desktop app';

function jsonResponse(status: number, value: unknown): Response {
  // No status text: screens that show "HTTP <status>: <status text>" rely on it being empty.
  return new Response(JSON.stringify(value ?? null), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

/** The status of a rejected command: the envelope's, else 500. */
function rejectionStatus(reason: unknown): number {
  const status =
    typeof reason === 'object' && reason !== null ? (reason as { status?: unknown }).status : null;
  // A Response cannot carry a status outside 200–599; such a value can only be a host defect.
  return Number.isInteger(status) && (status as number) >= 200 && (status as number) <= 599
    ? (status as number)
    : 500;
}

/** Answers a data request with a host command, wrapped as an HTTP response. */
export async function desktopFetch(
  input: ApiRequestInput,
  init: ApiRequestInit = {},
): Promise<Response> {
  const route = matchDesktopRoute(input, init);
  if (!route) return jsonResponse(501, { error: NOT_AVAILABLE_IN_DESKTOP });
  try {
    return jsonResponse(route.status, await invokeCommand(route.command, route.args));
  } catch (reason) {
    return jsonResponse(rejectionStatus(reason), { error: hostErrorMessage(reason) });
  }
}

/** Fetches from the data interface, through the host when in the desktop app. */
export function apiFetch(input: ApiRequestInput, init: ApiRequestInit = {}): Promise<Response> {
  return isDesktopApp() ? desktopFetch(input, init) : fetch(input, init);
}
