// The words of the usage reports: page names, categories, actions and labels, each defined once here.
// Callers pass these constants; the analytics wrappers send them as they are. Templates with "%d" and
// "%@" are filled by their callers.
#pragma once

#include <QString>

namespace services::analytics {
// Page names
inline const QString kPageRegistrationSelectCountry = QStringLiteral("Registration/Select country");
// The text before the slash equals kCategoryRegistration but is written out here, so editing one
// leaves the other as it was.
inline const QString kPageRegistrationUVOSignIn = QStringLiteral("Registration/UVO sign in");
inline const QString kPageMessageWindow = QStringLiteral("Message window");
// Close to two other constants: this page is "Sign out", kCategoryUISignOut is "UI:Sign out" and
// kActionSignOut is "sign out". QString compares case-sensitively by default, so they are not
// interchangeable.
inline const QString kPageSignOut = QStringLiteral("Sign out");

// Categories
inline const QString kCategoryServer = QStringLiteral("Server");
// An inline variable is one object shared by the files that include this header. It is initialised
// before namespace-scope statics defined further down in an including file, so those may copy it.
inline const QString kCategoryRegistration = QStringLiteral("Registration");
inline const QString kCategorySyncAB = QStringLiteral("Sync AB");
inline const QString kCategoryViral = QStringLiteral("Viral");
inline const QString kCategoryFileTransfer = QStringLiteral("FileTransfer");
inline const QString kCategoryIOS = QStringLiteral("iOS");
inline const QString kCategoryChatActions = QStringLiteral("Chat Actions");
// Differs from kActionDevice only in the capital D. Both are plain QStrings, so the compiler does
// not notice when a category and an action are swapped in a trackEvent call.
inline const QString kCategoryDevice = QStringLiteral("Device");
inline const QString kCategoryUISignOut = QStringLiteral("UI:Sign out");
inline const QString kCategoryLocation = QStringLiteral("Location");

// Actions
inline const QString kActionBlockBuddy = QStringLiteral("Block Buddy");
inline const QString kActionUnbloakBuddy = QStringLiteral("Unbloak Buddy");
inline const QString kActionDeleteHistory = QStringLiteral("delete history");
// The string itself is what gets reported, so a changed word or capital here starts a new name,
// apart from reports already recorded under the old one.
inline const QString kActionSevereServerErrors = QStringLiteral("severe server errors");
inline const QString kActionDeviceErrorDuringRequestToServer =
    QStringLiteral("device error during request to server");
// Success and failure are separate actions, not one action with a status, so a total of finished
// syncs has to add both.
inline const QString kActionSyncSuccess = QStringLiteral("sync success");
inline const QString kActionSyncFailed = QStringLiteral("sync failed");
inline const QString kActionSignOut = QStringLiteral("sign out");
inline const QString kActionSignIn = QStringLiteral("sign in");
inline const QString kActionAnotherUser = QStringLiteral("another user");
inline const QString kActionSearchMdir = QStringLiteral("search mdir");
inline const QString kActionAddUser = QStringLiteral("add user");
inline const QString kActionRateUsViewed = QStringLiteral("rate us viewed");
inline const QString kActionRateUsClicked = QStringLiteral("rate us clicked");
inline const QString kActionRateUsFeedback = QStringLiteral("rate us feedback");
inline const QString kActionForgotPasswordLink = QStringLiteral("forgot password link");
inline const QString kActionJoinUVOLink = QStringLiteral("join UVO link");
inline const QString kActionUI = QStringLiteral("UI");
inline const QString kActionUploadFileToKorvel = QStringLiteral("upload file to korvel");
inline const QString kActionDownloadFileFromKorvel = QStringLiteral("download file from korvel");
inline const QString kActionSendFileMessage = QStringLiteral("send file message");
inline const QString kActionReceiveFileMessage = QStringLiteral("receive file message");
inline const QString kActionIOSVersion = QStringLiteral("iOS version");
inline const QString kActionDevice = QStringLiteral("device");
// An action text of its own, not built from kActionDevice. The plus is literal: code that puts it
// into a form-encoded query must escape it, since a bare plus decodes to a space.
inline const QString kActionDevicePlusIOS = QStringLiteral("device+iOS");
inline const QString kActionLoginWithPhoneNumberFailed = QStringLiteral("login with phone number failed");
inline const QString kActionRegistrationSuccess = QStringLiteral("registration success");
inline const QString kActionAddRequestReceived = QStringLiteral("add request received");
inline const QString kActionPhoneNormalizationFailed = QStringLiteral("phone normalization failed");
inline const QString kActionPhoneValidationFailed = QStringLiteral("phone validation failed");
// Not the same value as kActionLoginWithPhoneNumberFailed: "phone login failed" against "login
// with phone number failed". A count of one leaves out the other.
inline const QString kActionPhoneLoginFailed = QStringLiteral("phone login failed");

// Labels of the file transfer screens
inline const QString kLabelSendPhoto = QStringLiteral("send photo");
inline const QString kLabelTakePhoto = QStringLiteral("take photo");
inline const QString kLabelCancelDownload = QStringLiteral("cancel download");
inline const QString kLabelPressViewOnUploadFile = QStringLiteral("press view on upload file");
inline const QString kLabelPressViewOnDownloadFile = QStringLiteral("press view on download file");
inline const QString kLabelPressDownload = QStringLiteral("press download");
inline const QString kLabelRetryDownload = QStringLiteral("retry download");

// The action of location events
inline const QString kActionAction = QStringLiteral("action");

// Labels of the location screens
inline const QString kLocationDeviceAccuracy = QStringLiteral("location device accuracy");
// Begins with the whole text of kLocationDeviceAccuracy, so a prefix filter on that label also
// catches this one. Compare full strings to tell the two apart.
inline const QString kLocationDeviceAccuracyError = QStringLiteral("location device accuracy error");
// With no placeholder in the label, a measured time needs another field, such as the int value of
// UVOGANManager::trackEvent. The text names no unit, so callers and readers of the figures must
// agree on one.
inline const QString kLocationDeviceTimeToFindLocation =
    QStringLiteral("location device time to find location");
inline const QString kLocationServerResponseTimeOfStaticMap =
    QStringLiteral("location server response time of static map");
inline const QString kLocationServerResponseTimeOfAddress =
    QStringLiteral("location server response time of address");
// The %d takes a number: 404 gives "location device error of static map {404}". QString::arg fills
// markers of the %1 kind and leaves %d as it is, so use QString::asprintf or a text replacement.
// The braces stay in the label.
inline const QString kLocationDeviceErrorOfStaticMap =
    QStringLiteral("location device error of static map {%d}");
inline const QString kLocationDeviceErrorOfAddress = QStringLiteral("location device error of address");
inline const QString kLocationDeviceGPSServiceStatus = QStringLiteral("location device GPS service status");
inline const QString kLocationOpenStreetView = QStringLiteral("location open street view");
inline const QString kLocationPressOnMyLocation = QStringLiteral("location press on my location");
inline const QString kLocationPressOnContactLocation = QStringLiteral("location press on contact location");
inline const QString kLocationOpenGoogleMaps = QStringLiteral("location open Google Maps");
inline const QString kLocationOpenUVOMaps = QStringLiteral("location open UVO maps");
inline const QString kLocationOpenDetailsView = QStringLiteral("location open details view");
inline const QString kLocationOpenDirectionsFromHere = QStringLiteral("location open directions from here");
inline const QString kLocationOpenSearchForPlace = QStringLiteral("location open search for place");
inline const QString kLocationSendPlaceFromDetails = QStringLiteral("location send place from details");
inline const QString kLocationSendPlaceFromPlacesTable =
    QStringLiteral("location send place from places table");
inline const QString kLocationSendMyLocationFromPlacesTable =
    QStringLiteral("location send my location from places table");
inline const QString kLocationSelectPlaceInPlacesTable =
    QStringLiteral("location select place in places table");
inline const QString kLocationMapViewAnnotationSelected =
    QStringLiteral("location map view annotation selected");
inline const QString kLocationMapViewAnnotationDeselected =
    QStringLiteral("location map view annotation deselected");
// Extends kLocationOpenUVOMaps by "with places", so a count by exact label has to add the two to
// cover both.
inline const QString kLocationOpenUVOMapsWithPlaces = QStringLiteral("location open UVO maps with places");
// Heading and pitch have one label per direction, so the direction is read from the label and
// needs no sign in the value, where -1 is what the trackEvent overloads without a value pass.
inline const QString kLocationStreetViewHeadingLeft = QStringLiteral("location street view heading left");
inline const QString kLocationStreetViewHeadingRight = QStringLiteral("location street view heading right");
inline const QString kLocationStreetViewPitchUp = QStringLiteral("location street view pitch up");
inline const QString kLocationStreetViewPitchDown = QStringLiteral("location street view pitch down");
inline const QString kLocationStreetViewPinchGesture = QStringLiteral("location street view pinch gesture");
inline const QString kLocationStreetViewTapGesture = QStringLiteral("location street view tap gesture");
inline const QString kLocationStreetViewSwipeGesture = QStringLiteral("location street view swipe gesture");
inline const QString kLocationMessageMenuSendMyLocation =
    QStringLiteral("location message menu send my location");
inline const QString kLocationMessageMenuShareLocation =
    QStringLiteral("location message menu share location");
inline const QString kLocationGoogleApiErrorPlaces = QStringLiteral("location google api error places");
inline const QString kLocationGoogleApiErrorPlacesSearch =
    QStringLiteral("location google api error places search");
inline const QString kLocationGoogleApiErrorDistance = QStringLiteral("location google api error distance");
// %@ is neither a QString::asprintf conversion nor a QString::arg marker, so it has to be replaced
// as text: "OK" gives "location google api places status code:{OK}".
inline const QString kLocationGoogleApiPlacesStatusCode =
    QStringLiteral("location google api places status code:{%@}");
inline const QString kLocationGoogleApiPlacesSearchStatusCode =
    QStringLiteral("location google api places search status code:{%@}");
inline const QString kLocationGoogleApiDistanceStatusCode =
    QStringLiteral("location google api distance status code:{%@}");
inline const QString kLocationGoogleResponseTimeForPlaces =
    QStringLiteral("location google response time for places");
inline const QString kLocationGoogleResponseTimeForDistance =
    QStringLiteral("location google response time for distance");
inline const QString kLocationGoogleResponseTimeForPlacesDetails =
    QStringLiteral("location google response time for places details");
inline const QString kLocationGoogleStaticMapRatelimit =
    QStringLiteral("location google static map ratelimit");
// Fill the three slots one at a time from the left. QString::replace changes every match, so a
// single replacement of "%d" would put the status code into both number slots. With places, 200
// and 5 the label reads "location google API type {places}, statusCode {200}, errorCode {5}".
// "API" is in capitals here but not in kLocationGoogleApiErrorPlaces, which matters to a
// case-sensitive search.
inline const QString kLocationGoogleAPITypeStatusCodeErrorCode =
    QStringLiteral("location google API type {%@}, statusCode {%d}, errorCode {%d}");

} // namespace services::analytics
